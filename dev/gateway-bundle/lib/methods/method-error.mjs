// The error a method throws to answer a request with ok: false.

import { isPlainObject } from '../common.mjs';

export class MethodError extends Error {
  constructor(code, message, details) {
    super(message);
    this.code = code;
    this.details = details;
  }

  toFrameError() {
    return { code: this.code, message: this.message, ...(this.details ? { details: this.details } : {}) };
  }
}

export function invalidRequest(message) {
  return new MethodError('INVALID_REQUEST', message);
}

// A member that must be a non-empty text; answers it trimmed.
export function requireText(params, key) {
  const value = isPlainObject(params) ? params[key] : undefined;
  if (typeof value !== 'string' || value.trim() === '') {
    throw invalidRequest(`invalid params: "${key}" must be a non-empty text`);
  }
  return value.trim();
}

// A fixture body posted through the control API must be an object.
export function requireFixture(fixture) {
  if (!isPlainObject(fixture)) throw new Error('the fixture must be a JSON object');
  return fixture;
}
