// Reading the loosely typed members of gateway answers: an object member as
// an object (empty when it is anything else), a text member as text (empty
// when it is anything else).
import { isPlainObject } from '../settings/browser-storage';

export type JsonRecord = Record<string, unknown>;

export const asObject = (value: unknown): JsonRecord => (isPlainObject(value) ? value : {});

export const asText = (value: unknown): string => (typeof value === 'string' ? value : '');
