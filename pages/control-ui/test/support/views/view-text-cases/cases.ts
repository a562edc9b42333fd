// A row of the view-text walker (src/views/view-texts.test.ts): how to build a
// view's state (in English, through the controller's own loads and
// actions), the quoted texts it may show, and the nested views left to their
// own rows. Each view's rows live in a module of their own beside this one.
export interface BuiltView {
  render(): unknown;
  /** What the fixture gave the view, shown as it came. */
  data: unknown[];
}

export interface ViewTextCase {
  name: string;
  build(): Promise<BuiltView>;
  /** Texts the view shows the same in every language (quoted texts, the gateway's fixed answers). */
  quoted?: readonly string[];
  /** Nested views that have rows of their own. */
  skip?: string;
}

/** A moment the fixtures use. */
export const TS = Date.UTC(2026, 0, 2, 3, 4, 5);
/** A moment as the views show a time of day, or a date and time (the browser's own format). */
export const timeOfDay = (ms: number) => new Date(ms).toLocaleTimeString();
export const dateAndTime = (ms: number) => new Date(ms).toLocaleString();

/** The engine's own message for a text that is no JSON, as a view shows it. */
export function jsonParseError(text: string): string {
  try {
    JSON.parse(text);
    return '';
  } catch (error) {
    return (error as Error).message;
  }
}
