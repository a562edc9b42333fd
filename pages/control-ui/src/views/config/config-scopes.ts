// The section sets of the tabs that show the configuration editor. The
// config tab shows every section the other tabs do not (and neither "ui" nor
// "wizard"), and is the only one with the form / raw mode toggle. The
// narrowed tabs' root labels read the same in every language; the config
// tab's is its own label.
import { t } from '../../i18n/i18n';

export interface ConfigEditorScope {
  /** The sections shown; empty on the config tab, which shows the rest. */
  sections: readonly string[];
  /** Sections never shown (the config tab's exclusions). */
  excluded: readonly string[];
  rootLabel: string;
  modeToggle: boolean;
}

/** The virtual section of the appearance tab: the theme and roundness choices, no document member. */
export const APPEARANCE_SECTION = '__appearance__';

const scope = (rootLabel: string, sections: string[]): ConfigEditorScope => ({ sections, excluded: [], rootLabel, modeToggle: false });

const COMMUNICATION = scope('Communication', ['channels', 'messages', 'broadcast', 'talk', 'audio']);
const APPEARANCE = scope('Appearance', [APPEARANCE_SECTION, 'ui', 'wizard']);
const AUTOMATION = scope('Automation', ['commands', 'hooks', 'bindings', 'cron', 'approvals', 'plugins']);
const INFRASTRUCTURE = scope('Infrastructure', ['gateway', 'web', 'browser', 'nodeHost', 'canvasHost', 'discovery', 'media', 'acp', 'mcp']);
const AI_AGENTS = scope('AI & Agents', ['agents', 'models', 'skills', 'tools', 'memory', 'session']);

const NARROWED = [COMMUNICATION, APPEARANCE, AUTOMATION, INFRASTRUCTURE, AI_AGENTS];

export const CONFIG_EDITOR_SCOPES: Record<string, ConfigEditorScope> = {
  config: {
    sections: [],
    excluded: NARROWED.flatMap((other) => other.sections),
    // Read at each render, so the editor's title follows the locale.
    get rootLabel() {
      return t('tabs.config');
    },
    modeToggle: true,
  },
  messages: COMMUNICATION,
  communications: COMMUNICATION,
  appearance: APPEARANCE,
  automation: AUTOMATION,
  infrastructure: INFRASTRUCTURE,
  aiAgents: AI_AGENTS,
};

/**
 * The sections a tab shows, in order: a narrowed tab its own set (those the
 * schema or the document has, the appearance section always); the config
 * tab every other section of the schema, then of the document.
 */
export function visibleSections(scope: ConfigEditorScope, schemaSections: readonly string[], documentSections: readonly string[]): string[] {
  const present = new Set([...schemaSections, ...documentSections]);
  if (scope.sections.length > 0) return scope.sections.filter((section) => section === APPEARANCE_SECTION || present.has(section));
  return [...present].filter((section) => !scope.excluded.includes(section));
}
