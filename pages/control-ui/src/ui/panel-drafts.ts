// A desktop panel's unsaved input while its tab is not shown. Leaving a tab
// removes the panel; the input it held is kept here, in this page's memory
// only (it may hold a bot token or an API key, so it never goes to
// storage), and the panel takes it back when its tab shows again. A reload
// drops it: the page's guard asks before that while a draft is kept.

const drafts = new Map<string, unknown>();

/** Keeps `draft` for the panel of `tab`; null forgets the one kept. */
export function keepPanelDraft(tab: string, draft: unknown): void {
  if (draft === null) drafts.delete(tab);
  else drafts.set(tab, draft);
}

/** The draft kept for the panel of `tab`, forgotten here as it is handed back. */
export function takePanelDraft<T>(tab: string): T | undefined {
  const draft = drafts.get(tab) as T | undefined;
  drafts.delete(tab);
  return draft;
}

/** Whether a draft is kept for the panel of `tab`. */
export function holdsPanelDraft(tab: string): boolean {
  return drafts.has(tab);
}

/** Forgets every kept draft (a test ends). */
export function forgetPanelDrafts(): void {
  drafts.clear();
}
