// Corner roundness: the stylesheet's radius variables scaled by
// borderRadius / 50 (50 is the stylesheet's own scale).
const RADIUS_PIXELS_AT_DEFAULT = {
  '--radius-sm': 6,
  '--radius-md': 10,
  '--radius-lg': 14,
  '--radius-xl': 20,
  '--radius-full': 9999,
  '--radius': 10,
} as const;

export function applyBorderRadius(root: HTMLElement, borderRadius: number): void {
  for (const [name, pixels] of Object.entries(RADIUS_PIXELS_AT_DEFAULT)) {
    root.style.setProperty(name, `${Math.round((pixels * borderRadius) / 50)}px`);
  }
}
