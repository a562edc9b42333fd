// Words that stop the running answer instead of being sent.
const STOP_WORDS = new Set(['/stop', 'stop', 'esc', 'abort', 'wait', 'exit']);

export function isStopCommand(text: string): boolean {
  return STOP_WORDS.has(text.trim().toLowerCase());
}
