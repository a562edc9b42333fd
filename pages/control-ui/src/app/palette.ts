// The command palette's entries and state (no DOM): the chat's slash
// commands, the navigation entries and two skill entries; a query that
// filters by label and description in any case; a selection that wraps.

export type PaletteCategory = 'Search' | 'Navigation' | 'Skills';

export type PaletteAction = { kind: 'tab'; tab: string } | { kind: 'composer'; text: string };

export interface PaletteEntry {
  id: string;
  label: string;
  description: string;
  category: PaletteCategory;
  action: PaletteAction;
}

/** A slash command of the chat, as the chat lists it. */
export interface SlashCommand {
  name: string;
  description: string;
}

const NAVIGATION: readonly [label: string, tab: string, description: string][] = [
  ['Overview', 'overview', 'Gateway status and access'],
  ['Sessions', 'sessions', 'Active sessions and their settings'],
  ['Scheduled', 'cron', 'Scheduled jobs and their runs'],
  ['Skills', 'skills', 'Skills available to agents'],
  ['Settings', 'config', 'The gateway\'s configuration'],
  ['Agents', 'agents', 'Agent workspaces, tools and identities'],
];

const SKILLS: readonly [label: string, action: string, description: string][] = [
  ['Shell Command', '/skill shell', 'Run a shell command through the assistant'],
  ['Debug Mode', '/verbose full', 'Show the assistant\'s full output'],
];

export function paletteEntries(slashCommands: readonly SlashCommand[]): PaletteEntry[] {
  return [
    ...slashCommands.map((command): PaletteEntry => ({
      id: `slash:${command.name}`,
      label: `/${command.name}`,
      description: command.description,
      category: 'Search',
      action: { kind: 'composer', text: `/${command.name}` },
    })),
    ...NAVIGATION.map(([label, tab, description]): PaletteEntry => ({
      id: `nav:${tab}`, label, description, category: 'Navigation', action: { kind: 'tab', tab },
    })),
    ...SKILLS.map(([label, text, description]): PaletteEntry => ({
      id: `skill:${text}`, label, description, category: 'Skills', action: { kind: 'composer', text },
    })),
  ];
}

export function filterPaletteEntries(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return [...entries];
  return entries.filter((entry) => entry.label.toLowerCase().includes(needle) || entry.description.toLowerCase().includes(needle));
}

/** Ctrl+K or Cmd+K, without Shift. */
export function isPaletteShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey'>): boolean {
  return (event.ctrlKey || event.metaKey) && !event.shiftKey && event.key.toLowerCase() === 'k';
}

export class PaletteState {
  open = false;
  query = '';
  selected = 0;

  constructor(private readonly entries: () => readonly PaletteEntry[]) {}

  /** Opens (with an empty query and the first entry selected) or closes. */
  toggle(): void {
    this.open = !this.open;
    if (this.open) {
      this.query = '';
      this.selected = 0;
    }
  }

  close(): void {
    this.open = false;
  }

  setQuery(query: string): void {
    this.query = query;
    this.selected = 0;
  }

  visible(): PaletteEntry[] {
    return filterPaletteEntries(this.entries(), this.query);
  }

  /** Moves the selection by `step`, wrapping around at both ends. */
  move(step: number): void {
    const count = this.visible().length;
    if (count === 0) return;
    this.selected = (((this.selected + step) % count) + count) % count;
  }

  current(): PaletteEntry | undefined {
    return this.visible()[this.selected];
  }
}
