// Looking a dotted key up in a translation table and filling in parameters.

export interface TranslationTable {
  readonly [key: string]: string | TranslationTable;
}

/** A complete translation of `Table`: the same keys, each with a text. */
export type TranslationOf<Table> = {
  readonly [Key in keyof Table]: Table[Key] extends string ? string : TranslationOf<Table[Key]>;
};

export type TranslationParams = Readonly<Record<string, unknown>>;

export function lookUp(table: TranslationTable | undefined, key: string): string | undefined {
  let node: string | TranslationTable | undefined = table;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null || !Object.hasOwn(node, part)) return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

/**
 * Replaces each "{name}" by its parameter. Every value but null and
 * undefined is filled in, 0 and "" included, so a count of zero shows "0";
 * a missing parameter leaves its placeholder as written.
 */
export function interpolate(text: string, params?: TranslationParams): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (placeholder, name: string) => {
    const value = Object.hasOwn(params, name) ? params[name] : undefined;
    return value === null || value === undefined ? placeholder : String(value);
  });
}
