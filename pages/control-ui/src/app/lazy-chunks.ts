// Chunks loaded on first use: each is requested the first time it is asked
// for and never again. Until it arrives it gives nothing; its arrival calls
// `onArrive` (the page re-renders); a failed load gives nothing for the life
// of the page, and the other chunks are unaffected.

export type ChunkLoaders<Key extends string, Module> = Record<Key, () => Promise<Module>>;

type ChunkState<Module> = { status: 'loading' } | { status: 'loaded'; module: Module } | { status: 'failed' };

export class LazyChunks<Key extends string, Module> {
  private readonly states = new Map<Key, ChunkState<Module>>();

  constructor(
    private readonly loaders: ChunkLoaders<Key, Module>,
    private readonly onArrive: (key: Key) => void,
  ) {}

  /** The chunk's module once it has arrived; asks for it on the first call. */
  get(key: Key): Module | undefined {
    const state = this.states.get(key);
    if (state) return state.status === 'loaded' ? state.module : undefined;
    this.states.set(key, { status: 'loading' });
    this.loaders[key]().then(
      (module) => {
        this.states.set(key, { status: 'loaded', module });
        this.onArrive(key);
      },
      (error: unknown) => {
        this.states.set(key, { status: 'failed' });
        console.error(`[app] the ${key} chunk failed to load:`, error);
      },
    );
    return undefined;
  }
}
