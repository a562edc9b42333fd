// A streamed answer in blocks (ui/markdown-blocks.ts), so that a delta
// costs the parse of its last block only: the blocks before it are done and
// keep their DOM.
export { markdownBlocks as streamBlocks } from '../../ui/markdown-blocks';

/** A last block longer than this streams as its plain text until it ends. */
export const STREAM_TAIL_LIMIT = 4_000;
