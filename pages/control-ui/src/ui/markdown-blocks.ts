// Markdown in blocks that parse on their own: a streamed answer, whose
// delta then costs the parse of its last block only, and an answer too long
// to parse whole. A block ends at a blank line followed by a line at the
// left margin, outside a fenced code block; a fence at the margin is a block
// of its own (it ends the paragraph, list or quote before it, and the line
// at the margin after it starts another), so a long code block is never
// held to the length bound with the words around it. (A reference link
// whose definition is in another block shows as written.)

export const FENCE = /^ {0,3}(`{3,}|~{3,})/;

// A backtick fence whose info string holds a backtick is no fence ("```a``` b" is a code span).
function fenceOpening(line: string): string | null {
  const mark = FENCE.exec(line)?.[1];
  if (mark === undefined || (mark[0] === '`' && line.slice(line.indexOf(mark) + mark.length).includes('`'))) return null;
  return mark;
}

/** The blocks of markdown `text` (while it streams, the last one still growing). */
export function markdownBlocks(text: string): string[] {
  const blocks: string[] = [];
  let lines: string[] = [];
  let fence: string | null = null;
  let afterBlank = false;
  let afterFence = false;
  for (const line of text.split('\n')) {
    const opening = fence === null && /^\S/.test(line) ? fenceOpening(line) : null;
    if (fence === null && lines.length > 0 && /^\S/.test(line) && (afterBlank || afterFence || opening !== null)) {
      blocks.push(lines.join('\n').trimEnd());
      lines = [];
    }
    lines.push(line);
    const mark = FENCE.exec(line)?.[1];
    afterFence = false;
    if (fence === null) fence = fenceOpening(line);
    else if (mark !== undefined && mark[0] === fence[0] && mark.length >= fence.length) {
      // Closed: a fence opened at the margin ends its block here.
      afterFence = /^\S/.test(lines[0]) && FENCE.test(lines[0]);
      fence = null;
    }
    afterBlank = fence === null && line.trim() === '';
  }
  blocks.push(lines.join('\n').trimEnd());
  return blocks.filter((block, index) => block !== '' || index === blocks.length - 1);
}
