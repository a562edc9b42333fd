// Markdown in blocks that parse on their own: a streamed answer, whose
// delta then costs the parse of its last block only, and an answer too long
// to parse whole. A block ends at a blank line followed by a line at the
// left margin, outside a fenced code block. (A reference link whose
// definition is in another block shows as written.)

export const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** The blocks of markdown `text` (while it streams, the last one still growing). */
export function markdownBlocks(text: string): string[] {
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
