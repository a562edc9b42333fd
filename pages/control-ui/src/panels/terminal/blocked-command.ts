// The command lines the desktop client refuses on the page side: updating or
// uninstalling the command-line interface, and installing it globally with
// npm. The client manages that installation itself.

export const blockedCommandPattern =
  /\bbrimvale\s+(?:update|uninstall)\b|\bnpm\s+(?:i|install)\s+(?:-[^\S\r\n]*g|--global)\s+brimvale(?:@[^\s]+)?\b/i;

export const isBlockedCommand = (text: string) => blockedCommandPattern.test(text);

/**
 * Whether a line end must be checked against the screen before it is sent:
 * the typed line is empty (the command may come from the shell's history)
 * or names the product.
 */
export const needsScreenCheck = (lineBuffer: string) => lineBuffer === '' || /brimvale/i.test(lineBuffer);

/** The command on a cursor line: everything after the prompt's last ">" and the blanks after it. */
export function commandAfterPrompt(cursorLine: string): string {
  const promptEnd = cursorLine.lastIndexOf('>');
  return promptEnd < 0 ? cursorLine : cursorLine.slice(promptEnd + 1).replace(/^\s+/, '');
}
