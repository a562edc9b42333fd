// The desktop panels' unsaved edits, as each panel reports them: the page's
// guard against a reload or close that would drop them listens here.

// By the tab a panel sits on, whether it holds unsaved edits now.
const panelSources = new Map<string, () => boolean>();
/** Called after every report; the page's guard is one. */
export const panelListeners = new Set<() => void>();

/** A panel's report: whether its tab holds unsaved edits now. Call it whenever that may have changed. */
export function reportPanelUnsaved(tab: string, unsaved: () => boolean): void {
  panelSources.set(tab, unsaved);
  for (const listener of panelListeners) listener();
}

/** The tabs whose panels hold unsaved edits now. */
export function unsavedPanels(): string[] {
  return [...panelSources].filter(([, unsaved]) => unsaved()).map(([tab]) => tab);
}
