// The chat's slash commands. The local ones run in the page (most through a
// session method); any other text starting with "/" goes to the gateway as a
// message, which knows its own commands (the palette's "/skill shell").
import type { SlashCommand } from '../../app/palette';

export type LocalCommandName = 'help' | 'new' | 'reset' | 'compact' | 'stop' | 'focus' | 'model' | 'think' | 'verbose' | 'fast' | 'steer' | 'export';

export const SLASH_COMMANDS: readonly (SlashCommand & { name: `/${LocalCommandName}` })[] = [
  { name: '/help', description: 'List the chat commands' },
  { name: '/new', description: 'Start a new conversation in this session' },
  { name: '/reset', description: 'Reset this session' },
  { name: '/compact', description: 'Compact this session\'s context' },
  { name: '/stop', description: 'Stop the running answer' },
  { name: '/focus', description: 'Toggle focus mode' },
  { name: '/model', description: 'Set this session\'s model: /model <id>' },
  { name: '/think', description: 'Set the thinking level: /think off|minimal|low|medium|high' },
  { name: '/verbose', description: 'Set the verbose level: /verbose off|on|full' },
  { name: '/fast', description: 'Fast mode: /fast on|off' },
  { name: '/steer', description: 'Steer the running answer: /steer <message>' },
  { name: '/export', description: 'Export the conversation as Markdown' },
];

export interface LocalCommand {
  name: LocalCommandName;
  argument: string;
}

/** The local command `text` names, or null when it is a message for the gateway. */
export function parseLocalCommand(text: string): LocalCommand | null {
  const match = /^\/([a-z]+)(?:\s+([\s\S]*))?$/i.exec(text.trim());
  if (!match) return null;
  const name = match[1].toLowerCase();
  if (!SLASH_COMMANDS.some((command) => command.name === `/${name}`)) return null;
  return { name: name as LocalCommandName, argument: (match[2] ?? '').trim() };
}

export function helpText(): string {
  return SLASH_COMMANDS.map((command) => `${command.name} — ${command.description}`).join('\n');
}
