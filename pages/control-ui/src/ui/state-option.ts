// An <option> that shows whether the state holds it. The attribute selects
// it when it is created; the property, checked against the live control,
// puts the state's choice back after the user picked another (a refused
// change, another record in the same form): a plain binding whose value did
// not change writes nothing.
import { html } from 'lit';
import { live } from 'lit/directives/live.js';

export function stateOption(value: string, label: unknown, selected: boolean) {
  return html`<option value=${value} ?selected=${selected} .selected=${live(selected)}>${label}</option>`;
}

/**
 * The choices of a select, with the state's value in front when it is none of
 * them (a level or channel this page does not list): the select then shows
 * what the state holds, never another choice.
 */
export function withStateChoice(choices: readonly [string, string][], current: string): [string, string][] {
  return current === '' || choices.some(([value]) => value === current) ? [...choices] : [[current, current], ...choices];
}
