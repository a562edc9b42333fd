import { render } from 'lit';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { GatewayRequester } from '../../gateway/client';
import { i18n, t } from '../../i18n/i18n';
import { CONFIG_EDITOR_SCOPES } from './config-scopes';
import { ConfigController } from './controller';
import { renderConfig, renderCounts } from './view';

const SCHEMA = {
  type: 'object',
  properties: {
    gateway: {
      type: 'object',
      properties: {
        port: { type: 'integer', minimum: 1, maximum: 65535 },
        mode: { type: 'string', enum: ['local', 'remote'] },
        auth: { type: 'object', properties: { token: { type: 'string' }, password: { type: 'string' } } },
        tls: { type: 'boolean' },
        trustedProxies: { type: 'array', items: { type: 'string' } },
        extra: { $ref: '#/x' },
      },
    },
    web: { type: 'object', properties: { level: { type: 'string' } } },
    logging: { type: 'object', properties: { file: { type: 'string' } } },
  },
};
const DOCUMENT = { gateway: { port: 80, mode: 'local', auth: { token: 'top-secret' }, tls: true, trustedProxies: ['10.0.0.1'], extra: { a: 1 } }, web: { level: 'info' }, logging: { file: '/tmp/x' } };

let container: HTMLElement;
let controller: ConfigController;
let gatewayCalls: unknown[][];

async function mount(config: unknown = DOCUMENT, raw?: string) {
  const client = {
    request: vi.fn(async (method: string) => (method === 'config.schema'
      ? { schema: SCHEMA, uiHints: { 'gateway.port': { label: 'Gateway port' } } }
      : { config, raw, hash: 'h', valid: true, issues: [], path: '/p' })) as GatewayRequester['request'],
  };
  gatewayCalls = vi.mocked(client.request).mock.calls;
  const host = { gatewayClient: () => client, requestUpdate: () => render(renderConfig(controller), container), applySessionKey: 'main' };
  controller = new ConfigController(host);
  await controller.load(CONFIG_EDITOR_SCOPES.infrastructure);
}

const field = (path: string) => container.querySelector(`[data-path="${path}"]`);

describe('the configuration form', () => {
  beforeEach(async () => {
    container = document.createElement('div');
    await mount();
  });

  it.each([
    ['gateway.port', 'input[type=text][inputmode=numeric]'],
    ['gateway.mode', 'select'],
    ['gateway.tls', 'input[type=checkbox]'],
    ['gateway.trustedProxies', '.config-list'],
    ['gateway.extra', 'textarea.config-json'],
    ['web.level', 'input[type=text]'],
  ])('%s renders as %s', (path, selector) => {
    expect(field(path)?.querySelector(selector)).not.toBeNull();
  });

  it('shows its buttons in the language switched to', async () => {
    const buttons = () => ['gateway.auth.token', 'gateway.trustedProxies'].flatMap((path) => [...field(path)!.querySelectorAll('button')].map((b) => b.textContent));
    const keys = ['config.field.reveal', 'common.remove', 'common.add'];
    expect(buttons()).toEqual(keys.map((key) => t(key)));
    try {
      await i18n.setLocale('zh-CN');
      render(renderConfig(controller), container);
      expect(buttons()).toEqual(keys.map((key) => t(key)));
      expect(buttons()).not.toContain('Remove');
    } finally {
      await i18n.setLocale('en');
    }
  });

  it('takes labels from the UI hints', () => {
    expect(field('gateway.port')?.querySelector('label')?.textContent).toBe('Gateway port');
  });

  it('shows a secret as the mask and never its value until revealed', () => {
    const input = field('gateway.auth.token')!.querySelector('input')!;
    expect(input.value).toBe('[REDACTED]');
    expect(input.readOnly).toBe(true);
    expect(container.innerHTML).not.toContain('top-secret');
    field('gateway.auth.token')!.querySelector<HTMLButtonElement>('button')!.click();
    expect(field('gateway.auth.token')!.querySelector('input')!.value).toBe('top-secret');
  });

  it('keeps a secret typed key by key in its editable password input, with the reveal button', () => {
    const input = field('gateway.auth.password')!.querySelector('input')!;
    expect(input.type).toBe('password');
    for (const key of 'hunter22') {
      input.value += key;
      input.dispatchEvent(new Event('input'));
      expect(field('gateway.auth.password')!.querySelector('input')).toBe(input);
      expect([input.type, input.readOnly, input.value]).toEqual(['password', false, input.value]);
    }
    expect(controller.working).toMatchObject({ gateway: { auth: { password: 'hunter22' } } });
    field('gateway.auth.password')!.querySelector<HTMLButtonElement>('button')!.click();
    expect([input.type, input.value]).toEqual(['text', 'hunter22']);
  });

  it('restores a mask in a JSON field only to its own entry; a mask left is not sent and its path named', async () => {
    controller.setField(['gateway', 'extra'], { accounts: [{ name: 'a', token: 'tok-a' }, { name: 'b', token: 'tok-b' }] });
    const text = field('gateway.extra')!.querySelector('textarea')!;
    expect(text.value).not.toContain('tok-');
    text.value = JSON.stringify({ accounts: [{ name: 'c', token: '[REDACTED]' }] });
    text.dispatchEvent(new Event('change'));
    expect(controller.working).toMatchObject({ gateway: { extra: { accounts: [{ name: 'c', token: '[REDACTED]' }] } } });
    expect(await controller.save()).toBe(false);
    expect(container.querySelector('.callout--danger')?.textContent).toContain('gateway.extra.accounts.0.token');
  });

  it('puts a mask in a JSON field back when a renamed key gets its loaded name again', async () => {
    await mount({ ...DOCUMENT, gateway: { ...DOCUMENT.gateway, extra: { token: 'tok-x', n: 1 } } });
    const edit = (change: (text: string) => string) => {
      const text = field('gateway.extra')!.querySelector('textarea')!;
      text.value = change(text.value);
      text.dispatchEvent(new Event('change'));
    };
    edit((text) => text.replace('"token"', '"tok"'));
    expect(controller.working).toMatchObject({ gateway: { extra: { tok: '[REDACTED]' } } });
    edit((text) => text.replace('"tok"', '"token"').replace('1', '2'));
    expect(controller.working).toMatchObject({ gateway: { extra: { token: 'tok-x', n: 2 } } });
  });

  it('re-renders only the section of the field typed into', () => {
    const before = renderCounts.sections;
    const input = field('web.level')!.querySelector('input')!;
    input.value = 'debug';
    input.dispatchEvent(new Event('input'));
    expect(renderCounts.sections - before).toBe(1);
    expect(controller.working).toMatchObject({ web: { level: 'debug' } });
    expect(container.querySelector('.config-editor__dirty')).not.toBeNull();
  });

  it('refuses a number out of bounds with the field error', () => {
    const input = field('gateway.port')!.querySelector('input')!;
    input.value = '0';
    input.dispatchEvent(new Event('change'));
    expect(field('gateway.port')!.textContent).toContain('Must be at least 1');
    expect(controller.working).toMatchObject({ gateway: { port: 80 } });
  });

  const typeInto = (path: string, text: string) => {
    const input = field(path)!.querySelector<HTMLInputElement | HTMLTextAreaElement>('input, textarea')!;
    input.value = text;
    input.dispatchEvent(new Event('change'));
    return input;
  };
  const sentSaves = () => gatewayCalls.filter(([method]) => method === 'config.set');

  it.each(['8080-', '8e', '1.5.3', 'port'])('refuses "%s" in a number field as no number, never as a removal', (text) => {
    const input = typeInto('gateway.port', text);
    expect(field('gateway.port')!.textContent).toContain('Not a number');
    expect(input.value).toBe(text);
    expect(controller.working).toMatchObject({ gateway: { port: 80 } });
  });

  it.each([
    ['gateway.port', '99999', 'Must be at most 65535'],
    ['gateway.extra', '{"a": 1,', 'Invalid JSON'],
  ])('sends no save while %s shows an error, names it, and shows what was stored after a save', async (path, typed, error) => {
    typeInto(path, typed);
    typeInto('web.level', 'debug').dispatchEvent(new Event('input'));
    expect(await controller.save()).toBe(false);
    expect(sentSaves()).toEqual([]);
    expect(container.querySelector('.callout--danger')?.textContent).toContain(path);
    expect(field(path)!.textContent).toContain(error);
    // Undone by hand: the field holds the stored value again, and the save goes out.
    typeInto(path, path === 'gateway.port' ? '80' : '{"a": 1}');
    expect(await controller.save()).toBe(true);
    expect(sentSaves()).toHaveLength(1);
    expect(field(path)!.querySelector<HTMLInputElement>('input, textarea')!.value.replace(/\s/g, '')).toBe(path === 'gateway.port' ? '80' : '{"a":1}');
    expect(field(path)!.querySelector('.config-field__error')).toBeNull();
  });

  it('lets a save go once the list item whose field showed an error is removed, or a raw text replaced the document', async () => {
    controller.refuseField(['gateway', 'trustedProxies', 0], 'refused', 'x');
    expect(await controller.save()).toBe(false);
    field('gateway.trustedProxies')!.querySelector<HTMLButtonElement>('.config-list__item button')!.click();
    expect(await controller.save()).toBe(true);
    await controller.load(CONFIG_EDITOR_SCOPES.config);
    controller.refuseField(['gateway', 'port'], 'refused', 'x');
    controller.setMode('raw');
    controller.setRawText(controller.rawText.replace('"info"', '"debug"'));
    expect(await controller.save()).toBe(true);
  });

  it('shows the stored value again once refused text is discarded', async () => {
    typeInto('gateway.port', '99999');
    expect(controller.dirty).toBe(true);
    await controller.discard();
    expect(field('gateway.port')!.querySelector('input')!.value).toBe('80');
    expect(field('gateway.port')!.querySelector('.config-field__error')).toBeNull();
  });

  it('holds the form on another tab while the raw text does not parse, and keeps that text', async () => {
    const infrastructure = CONFIG_EDITOR_SCOPES.infrastructure;
    await controller.load(CONFIG_EDITOR_SCOPES.config);
    controller.setMode('raw');
    const broken = controller.rawText.replace('"info"', '"debug');
    controller.setRawText(broken);
    await controller.load(infrastructure);
    render(renderConfig(controller, { scope: infrastructure }), container);
    expect(container.querySelector('.config-editor__held')?.textContent).toContain('does not parse');
    expect(container.querySelector<HTMLFieldSetElement>('fieldset.config-form')!.disabled).toBe(true);
    // An event that gets through all the same changes nothing.
    const tls = field('gateway.tls')!.querySelector('input')!;
    tls.checked = false;
    tls.dispatchEvent(new Event('change'));
    expect(tls.checked).toBe(true);
    expect(controller.working).toMatchObject({ gateway: { tls: true } });
    controller.setMode('raw');
    expect(controller.rawText).toBe(broken);
  });

  it('shows a big integer in a JSON field as the file wrote it', async () => {
    const raw = '{ "gateway": { "port": 80, "extra": { "id": 1234567890123456789 } } }';
    await mount(JSON.parse(raw), raw);
    expect(field('gateway.extra')!.querySelector('textarea')!.value).toContain('"id": 1234567890123456789');
  });

  it('searches by label and path', () => {
    controller.setSearch('proxies');
    expect(field('gateway.trustedProxies')).not.toBeNull();
    expect(field('gateway.port')).toBeNull();
    expect(container.querySelector('[data-section="web"]')).toBeNull();
  });

  it('offers the raw mode on the config tab only, with its own sections', async () => {
    expect(container.querySelector('[data-mode="raw"]')).toBeNull();
    expect(container.querySelector('[data-section="logging"]')).toBeNull();
    await controller.load(CONFIG_EDITOR_SCOPES.config);
    expect(container.querySelector('[data-mode="raw"]')).not.toBeNull();
    expect(container.querySelector('[data-section="logging"]')).not.toBeNull();
    expect(container.querySelector('[data-section="gateway"]')).toBeNull();
  });
});
