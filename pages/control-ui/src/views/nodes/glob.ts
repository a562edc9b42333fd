// Glob patterns of the exec allowlists, matched without regard to case:
// "*" any run of characters, "?" any one character, everything else itself.
// Matching walks both texts once per star (no regular expression, so a
// pattern of many stars cannot make it backtrack without bound).

export function globMatches(pattern: string, text: string): boolean {
  const p = [...pattern.toLowerCase()];
  const t = [...text.toLowerCase()];
  let pi = 0;
  let ti = 0;
  // Where the last star stood and how much of the text it has taken.
  let starAt = -1;
  let starTextAt = 0;
  while (ti < t.length) {
    if (pi < p.length && (p[pi] === '?' || (p[pi] !== '*' && p[pi] === t[ti]))) {
      pi += 1;
      ti += 1;
    } else if (pi < p.length && p[pi] === '*') {
      starAt = pi;
      starTextAt = ti;
      pi += 1;
    } else if (starAt >= 0) {
      pi = starAt + 1;
      starTextAt += 1;
      ti = starTextAt;
    } else {
      return false;
    }
  }
  while (pi < p.length && p[pi] === '*') pi += 1;
  return pi === p.length;
}

/** The first pattern of the list that the command matches, or null. */
export function firstMatchingPattern(patterns: readonly string[], command: string): string | null {
  const trimmed = command.trim();
  if (trimmed === '') return null;
  return patterns.find((pattern) => pattern.trim() !== '' && globMatches(pattern.trim(), trimmed)) ?? null;
}
