// What form field a JSON schema node becomes, given the value it holds now.
// A shape the form does not know (references, unions of objects, tuples) or
// a value that does not fit its schema is edited as JSON, so nothing of the
// document is ever hidden or lost by the form.
import { ownText, type OwnText } from '../../i18n/i18n';
import { isJsonObject, type JsonObject } from './json-path';

export type Schema = JsonObject;
export type EnumOption = string | number | boolean | null;

export type FieldKind =
  | { kind: 'object'; properties: [string, Schema][]; additional: Schema | null }
  | { kind: 'array'; items: Schema }
  | { kind: 'enum'; options: EnumOption[] }
  | { kind: 'number'; integer: boolean; min?: number; max?: number }
  | { kind: 'boolean' }
  | { kind: 'text' }
  | { kind: 'json' };

const JSON_FIELD: FieldKind = { kind: 'json' };

const isOption = (value: unknown): value is EnumOption =>
  value === null || ['string', 'number', 'boolean'].includes(typeof value);

// "type" may be a list; null besides one other type means "optional".
function singleType(schema: Schema): string | null {
  const types = Array.isArray(schema.type) ? schema.type.filter((type) => type !== 'null') : [schema.type];
  if (types.length !== 1 || typeof types[0] !== 'string') return schema.type === undefined && isJsonObject(schema.properties) ? 'object' : null;
  return types[0];
}

function enumOptions(schema: Schema): EnumOption[] | null {
  if (Array.isArray(schema.enum) && schema.enum.length > 0 && schema.enum.every(isOption)) return schema.enum;
  const variants = Array.isArray(schema.anyOf) ? schema.anyOf : Array.isArray(schema.oneOf) ? schema.oneOf : null;
  if (variants && variants.length > 0 && variants.every((variant) => isJsonObject(variant) && isOption(variant.const))) {
    return variants.map((variant) => (variant as Schema).const as EnumOption);
  }
  return null;
}

function kindFromSchema(schema: unknown): FieldKind {
  if (!isJsonObject(schema)) return JSON_FIELD;
  const options = enumOptions(schema);
  if (options) return { kind: 'enum', options };
  switch (singleType(schema)) {
    case 'object': {
      const properties = isJsonObject(schema.properties)
        ? Object.entries(schema.properties).filter((entry): entry is [string, Schema] => isJsonObject(entry[1]))
        : [];
      const additional = isJsonObject(schema.additionalProperties) ? schema.additionalProperties : null;
      return properties.length > 0 || additional ? { kind: 'object', properties, additional } : JSON_FIELD;
    }
    case 'array':
      return isJsonObject(schema.items) ? { kind: 'array', items: schema.items } : JSON_FIELD;
    case 'number':
    case 'integer':
      return {
        kind: 'number',
        integer: singleType(schema) === 'integer',
        ...(typeof schema.minimum === 'number' ? { min: schema.minimum } : {}),
        ...(typeof schema.maximum === 'number' ? { max: schema.maximum } : {}),
      };
    case 'boolean':
      return { kind: 'boolean' };
    case 'string':
      return { kind: 'text' };
    default:
      return JSON_FIELD;
  }
}

function fits(kind: FieldKind, value: unknown): boolean {
  if (value === undefined || value === null) return true;
  switch (kind.kind) {
    case 'object': return isJsonObject(value);
    case 'array': return Array.isArray(value);
    case 'enum': return kind.options.includes(value as EnumOption);
    case 'number': return typeof value === 'number';
    case 'boolean': return typeof value === 'boolean';
    // A one-line input drops line breaks from what it shows and gives back.
    case 'text': return typeof value === 'string' && !/[\r\n]/.test(value);
    case 'json': return true;
  }
}

/** The field for `schema` holding `value` (undefined when the document lacks it). */
export function fieldKindOf(schema: unknown, value: unknown): FieldKind {
  const kind = kindFromSchema(schema);
  return fits(kind, value) ? kind : JSON_FIELD;
}

export type NumberInput = { value: number | undefined } | { error: OwnText };

/** A number field's text: empty clears the value; otherwise it must be a number within the bounds. */
export function parseNumberInput(text: string, kind: { integer: boolean; min?: number; max?: number }): NumberInput {
  const trimmed = text.trim();
  if (trimmed === '') return { value: undefined };
  const value = Number(trimmed);
  if (!Number.isFinite(value)) return { error: ownText('config.field.notNumber') };
  if (kind.integer && !Number.isInteger(value)) return { error: ownText('config.field.wholeNumber') };
  if (kind.min !== undefined && value < kind.min) return { error: ownText('config.field.atLeast', { min: kind.min }) };
  if (kind.max !== undefined && value > kind.max) return { error: ownText('config.field.atMost', { max: kind.max }) };
  return { value };
}

export type JsonInput = { value: unknown } | { error: OwnText };

export function parseJsonInput(text: string): JsonInput {
  if (text.trim() === '') return { value: undefined };
  try {
    return { value: JSON.parse(text) as unknown };
  } catch (error) {
    return { error: ownText('config.invalidJson', { error: error instanceof Error ? error.message : String(error) }) };
  }
}

/** A new list item: the item schema's default, else an empty value of its kind. */
export function newItemOf(schema: Schema): unknown {
  if (schema.default !== undefined) return structuredClone(schema.default);
  const kind = kindFromSchema(schema);
  switch (kind.kind) {
    case 'object': return {};
    case 'array': return [];
    case 'enum': return kind.options[0];
    case 'number': return kind.min ?? 0;
    case 'boolean': return false;
    case 'text': return '';
    case 'json': return null;
  }
}

/** A schema's members of a top-level section, or null. */
export function sectionSchemaOf(schema: unknown, section: string): Schema | null {
  if (!isJsonObject(schema) || !isJsonObject(schema.properties)) return null;
  const member = schema.properties[section];
  return isJsonObject(member) ? member : null;
}
