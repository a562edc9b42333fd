// The command palette's entries and state (no DOM): the chat's slash
// commands, the navigation entries and two skill entries; a query that
// filters by label and description in any case; a selection that wraps.
// Labels and categories are the same in every language; descriptions follow it.
import { t } from '../i18n/i18n';
import type { SlashCommand } from '../views/chat/slash-commands';

export type PaletteCategory = 'Search' | 'Navigation' | 'Skills';

export type PaletteAction = { kind: 'tab'; tab: string } | { kind: 'composer'; text: string };

export interface PaletteEntry {
  id: string;
  label: string;
  description: string;
  category: PaletteCategory;
  action: PaletteAction;
}

// Each description is "shell.palette.descriptions.<key>".
const NAVIGATION: readonly [label: string, tab: string][] = [
  ['Overview', 'overview'],
  ['Sessions', 'sessions'],
  ['Scheduled', 'cron'],
  ['Skills', 'skills'],
  ['Settings', 'config'],
  ['Agents', 'agents'],
];

const SKILLS: readonly [label: string, action: string, descriptionKey: string][] = [
  ['Shell Command', '/skill shell', 'shellCommand'],
  ['Debug Mode', '/verbose full', 'debugMode'],
];

const description = (key: string) => t(`shell.palette.descriptions.${key}`);

export function paletteEntries(slashCommands: readonly SlashCommand[]): PaletteEntry[] {
  return [
    ...slashCommands.map((command): PaletteEntry => ({
      id: `slash:${command.name}`,
      label: `/${command.name}`,
      description: command.description,
      category: 'Search',
      action: { kind: 'composer', text: `/${command.name}` },
    })),
    ...NAVIGATION.map(([label, tab]): PaletteEntry => ({
      id: `nav:${tab}`, label, description: description(tab), category: 'Navigation', action: { kind: 'tab', tab },
    })),
    ...SKILLS.map(([label, text, key]): PaletteEntry => ({
      id: `skill:${text}`, label, description: description(key), category: 'Skills', action: { kind: 'composer', text },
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
