// Follows the system's colour preference while the theme mode is "system".

/** Calls `onChange` at every change of the preference; returns the stop function. */
export function watchSystemColorScheme(onChange: () => void, scope: typeof globalThis = globalThis): () => void {
  let query: MediaQueryList | undefined;
  try {
    query = scope.matchMedia?.('(prefers-color-scheme: light)');
  } catch {
    query = undefined;
  }
  if (!query || typeof query.addEventListener !== 'function') return () => {};
  const listener = () => onChange();
  query.addEventListener('change', listener);
  return () => query.removeEventListener('change', listener);
}
