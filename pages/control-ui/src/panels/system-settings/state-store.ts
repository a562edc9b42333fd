// A controller's state: replaced by patches, each followed by the change
// callback (the element re-renders from it).

export class StateStore<State extends object> {
  private current: State;

  constructor(initial: State, private readonly onChange: () => void) {
    this.current = initial;
  }

  get state(): Readonly<State> {
    return this.current;
  }

  set(patch: Partial<State>): void {
    this.current = { ...this.current, ...patch };
    this.onChange();
  }
}
