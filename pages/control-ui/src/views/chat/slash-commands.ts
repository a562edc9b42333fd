// The chat's slash commands. The local ones run in the page (most through a
// session method); any other text starting with "/" goes to the gateway as a
// message, which knows its own commands (the palette's "/skill shell").
import { ownText, t, type OwnText } from '../../i18n/i18n';

/** A slash command with what it does, as the chat lists it and the command palette offers it. */
export interface SlashCommand {
  name: string;
  description: string;
}

export type LocalCommandName = 'help' | 'new' | 'reset' | 'compact' | 'stop' | 'focus' | 'model' | 'think' | 'verbose' | 'fast' | 'steer' | 'export';

/** The local commands by name; their descriptions are the table's "chat.commands.<name>". */
export const SLASH_COMMANDS: readonly `/${LocalCommandName}`[] = [
  '/help', '/new', '/reset', '/compact', '/stop', '/focus', '/model', '/think', '/verbose', '/fast', '/steer', '/export',
];

/** The commands with their descriptions in the language shown. */
export function slashCommandList(): SlashCommand[] {
  return SLASH_COMMANDS.map((name) => ({ name, description: t(`chat.commands.${name.slice(1)}`) }));
}

/** The commands that mean nothing without their argument ("/fast" alone turns fast mode on). */
const NEEDS_ARGUMENT: ReadonlySet<LocalCommandName> = new Set(['model', 'think', 'verbose', 'steer']);

/** The commands that run in the page alone; every other one asks the gateway. */
const PAGE_ONLY: ReadonlySet<LocalCommandName> = new Set(['help', 'focus', 'export']);

export const needsGateway = (name: LocalCommandName) => !PAGE_ONLY.has(name);

export interface LocalCommand {
  name: LocalCommandName;
  argument: string;
}

/** The local command `text` names, or null when it is a message for the gateway. */
export function parseLocalCommand(text: string): LocalCommand | null {
  const match = /^\/([a-z]+)(?:\s+([\s\S]*))?$/i.exec(text.trim());
  if (!match) return null;
  const name = match[1].toLowerCase();
  if (!SLASH_COMMANDS.includes(`/${name}` as `/${LocalCommandName}`)) return null;
  return { name: name as LocalCommandName, argument: (match[2] ?? '').trim() };
}

/** The usage to show in place of running `command`, or null when it can run. */
export function missingArgumentUsage({ name, argument }: LocalCommand): OwnText | null {
  if (argument !== '' || !NEEDS_ARGUMENT.has(name)) return null;
  return ownText('chat.composer.commandUsage', { command: `/${name}`, usage: ownText(`chat.commands.${name}`) });
}

/** A line of the /help note: the command as it is typed, then what it does. */
export const helpLine = (name: string, description: string) => `${name} — ${description}`;

/**
 * The /help note, written in the language shown. The thread shows it as
 * markdown, where a usage's "<id>" would be taken for an HTML tag: "<" is
 * escaped so that it shows as typed.
 */
export function helpText(): string {
  return slashCommandList().map(({ name, description }) => helpLine(name, description.replaceAll('<', '\\<'))).join('\n');
}
