// A streamed answer in blocks, so that a delta costs the parse of its last
// block only: the blocks before it are done and keep their DOM. A block ends
// at a blank line followed by a line at the left margin, outside a fenced
// code block. (Until the final, a reference link whose definition comes in
// a later block shows as written; the final is rendered whole.)

/** A last block longer than this streams as its plain text until it ends. */
export const STREAM_TAIL_LIMIT = 4_000;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** The blocks of streamed markdown `text`, the last one still growing. */
export function streamBlocks(text: string): string[] {
  const blocks: string[] = [];
  let lines: string[] = [];
  let fence: string | null = null;
  let afterBlank = false;
  for (const line of text.split('\n')) {
    if (fence === null && afterBlank && /^\S/.test(line)) {
      blocks.push(lines.join('\n').trimEnd());
      lines = [];
    }
    lines.push(line);
    const mark = FENCE.exec(line)?.[1];
    if (fence === null) fence = mark ?? null;
    else if (mark !== undefined && mark[0] === fence[0] && mark.length >= fence.length) fence = null;
    afterBlank = fence === null && line.trim() === '';
  }
  blocks.push(lines.join('\n').trimEnd());
  return blocks.filter((block, index) => block !== '' || index === blocks.length - 1);
}
