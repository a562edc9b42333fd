// The panel's text fields typed into and not saved since: a card adds a
// field as the user types, and removes its own once a save has written them.
import type { SystemSettingsState } from './panel-state';

export type TypedFields = Set<keyof SystemSettingsState>;
