// A core file's line ends. A textarea shows and gives back every line end as
// "\n", so the editor holds the text that way and a save writes it with the
// file's own line ends again (a file written on Windows keeps its "\r\n").

export type LineEnd = '\n' | '\r\n';

/** The line end most of the file's lines use; "\n" for a file of one line. */
export function lineEndOf(content: string): LineEnd {
  const crlf = content.match(/\r\n/g)?.length ?? 0;
  const lf = (content.match(/\n/g)?.length ?? 0) - crlf;
  return crlf > lf ? '\r\n' : '\n';
}

/** The text as a textarea holds it: every line end "\n". */
export const asEditorText = (content: string): string => content.replace(/\r\n?/g, '\n');

/** The editor's text with the file's line end. */
export const withLineEnd = (text: string, lineEnd: LineEnd): string => (lineEnd === '\n' ? text : text.replace(/\n/g, lineEnd));
