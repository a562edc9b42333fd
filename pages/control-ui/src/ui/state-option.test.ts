// Selects of the approvals editor and the channel form show what the state
// holds, also a value they do not list (a node gone offline, a newer level).
import { render, type TemplateResult } from 'lit';
import { afterEach, describe, expect, it } from 'vitest';
import { renderChannelForm, type ChannelFormViewState } from '../panels/channels/channel-form-view';
import type { ChannelForm } from '../panels/channels/channel-forms';
import type { ExecApprovalsEditor } from '../views/nodes/exec-approvals';
import { renderExecApprovals } from '../views/nodes/exec-approvals-view';

afterEach(() => document.body.replaceChildren());

function shown(template: TemplateResult, select: string): string | null {
  const container = document.createElement('div');
  document.body.append(container);
  render(template, container);
  // The option marked selected (happy-dom's own selectedness lags behind the attribute).
  return container.querySelector(`${select} option[selected]`)?.getAttribute('value') ?? null;
}

const editor = (target: ExecApprovalsEditor['target'], defaults: Record<string, string>) => ({
  target, draft: { version: 1, defaults, agents: {} }, loading: false, dirty: false, saving: false, error: null, loaded: null,
  checkCommand: '', checkResult: () => null, question: { pending: null },
}) as unknown as ExecApprovalsEditor;

const channelForm = (value: string): ChannelFormViewState => ({
  form: { id: 'x', name: 'X', theme: 'blue', icon: 'bot', fields: [{ key: 'mode', label: 'Mode', type: 'select', options: [{ value: 'a', label: 'A' }] }] } as unknown as ChannelForm,
  configForm: { mode: value }, visiblePasswords: new Set(), onInput: () => {}, onTogglePassword: () => {},
});

describe('a select whose state holds a value it does not list', () => {
  it.each([
    ['the approvals target, a node not listed', () => renderExecApprovals(editor({ kind: 'node', nodeId: 'gone' }, {}), [{ id: 'here', label: 'here' }]), 'select[data-field="target"]', 'node:gone'],
    ['the approvals security', () => renderExecApprovals(editor({ kind: 'gateway' }, { security: 'sandbox' }), []), 'select[data-field="security"]', 'sandbox'],
    ['the approvals ask', () => renderExecApprovals(editor({ kind: 'gateway' }, { ask: 'sometimes' }), []), 'select[data-field="ask"]', 'sometimes'],
    ['a channel form choice', () => renderChannelForm(channelForm('b')), 'select[name="mode"]', 'b'],
  ])('%s shows that value', (_name, template, select, value) => {
    expect(shown(template(), select)).toBe(value);
  });
});
