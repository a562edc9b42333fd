// A theme switch inside a view transition that grows from where the user
// clicked; at once when the browser has no view transitions, the user
// prefers reduced motion, or the page is in the desktop client's window.
import { isDesktopShell } from '../desktop/bridge';

/** Where the switch was asked for: the pointer position of the click, or the clicked element. */
export interface ThemeSwitchContext {
  pointer?: { clientX: number; clientY: number };
  element?: Element | null;
}

const clampFraction = (value: number) => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0.5);

/** The transition's origin as fractions of the window's width and height. */
export function transitionOrigin(context: ThemeSwitchContext | undefined, scope: typeof globalThis = globalThis) {
  const width = scope.innerWidth;
  const height = scope.innerHeight;
  let point: { x: number; y: number } | undefined;
  if (context?.pointer) point = { x: context.pointer.clientX, y: context.pointer.clientY };
  else if (context?.element) {
    const box = context.element.getBoundingClientRect();
    point = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  }
  if (!point || !(width > 0) || !(height > 0)) return { x: 0.5, y: 0.5 };
  return { x: clampFraction(point.x / width), y: clampFraction(point.y / height) };
}

export function prefersReducedMotion(scope: typeof globalThis = globalThis): boolean {
  try {
    return scope.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
  } catch {
    return false;
  }
}

// The client's window paints without composited layers, and there a view
// transition's snapshot never gives way to the page again: the window stays
// blank. So the switch never animates there.
function viewTransitionsPaint(scope: typeof globalThis): boolean {
  return !isDesktopShell(scope as unknown as Record<string, unknown>);
}

type TransitionDocument = Document & {
  startViewTransition?: (update: () => void) => { finished: Promise<unknown> };
};

export function runThemeTransition(change: () => void, context?: ThemeSwitchContext, scope: typeof globalThis = globalThis): void {
  const document = scope.document as TransitionDocument;
  if (typeof document.startViewTransition !== 'function' || prefersReducedMotion(scope) || !viewTransitionsPaint(scope)) {
    change();
    return;
  }
  const root = document.documentElement;
  const origin = transitionOrigin(context, scope);
  root.style.setProperty('--theme-switch-x', `${origin.x * 100}%`);
  root.style.setProperty('--theme-switch-y', `${origin.y * 100}%`);
  root.classList.add('theme-transition');
  const cleanUp = () => {
    root.classList.remove('theme-transition');
    root.style.removeProperty('--theme-switch-x');
    root.style.removeProperty('--theme-switch-y');
  };
  let changed = false;
  try {
    const transition = document.startViewTransition(() => {
      changed = true;
      change();
    });
    transition.finished.catch(() => undefined).finally(cleanUp);
  } catch {
    cleanUp();
    if (!changed) change();
  }
}
