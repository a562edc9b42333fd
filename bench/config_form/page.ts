// The bench's page: the configuration editor over the stand-in's full
// schema and a document that fills it, rendered again and again into a fresh
// container; then one keystroke into a field, counting the sections rendered.
import { render } from 'lit';
import { CONFIG_SCHEMA, CONFIG_UI_HINTS } from '../../dev/gateway-bundle/lib/methods/config-schema.mjs';
import type { GatewayRequester } from '../../pages/control-ui/src/gateway/client';
import { CONFIG_EDITOR_SCOPES } from '../../pages/control-ui/src/views/config/config-scopes';
import { ConfigController } from '../../pages/control-ui/src/views/config/controller';
import { isJsonObject } from '../../pages/control-ui/src/views/config/json-path';
import { newItemOf } from '../../pages/control-ui/src/views/config/schema-form';
import { renderConfig, renderCounts } from '../../pages/control-ui/src/views/config/view';
import '../../pages/control-ui/src/theme/palettes.css';
import '../../pages/control-ui/src/ui/base.css';

// A value for every member the schema names, lists and maps with two entries.
function fill(schema: unknown): unknown {
  if (!isJsonObject(schema)) return null;
  if (isJsonObject(schema.properties)) return Object.fromEntries(Object.entries(schema.properties).map(([key, member]) => [key, fill(member)]));
  if (isJsonObject(schema.additionalProperties)) return { first: fill(schema.additionalProperties), second: fill(schema.additionalProperties) };
  if (schema.type === 'array' && isJsonObject(schema.items)) return [fill(schema.items), fill(schema.items)];
  if (schema.type === 'string' && !schema.enum) return 'value';
  return newItemOf(schema);
}

const document_ = fill(CONFIG_SCHEMA);
const client: GatewayRequester = {
  request: (async (method: string) => (method === 'config.schema'
    ? { schema: CONFIG_SCHEMA, uiHints: CONFIG_UI_HINTS }
    : { config: document_, hash: 'bench', valid: true, issues: [], path: '/bench/brimvale.json' })) as GatewayRequester['request'],
};
const container = document.getElementById('form')!;
let target: HTMLElement = container;
const controller = new ConfigController({ gatewayClient: () => client, requestUpdate: () => render(renderConfig(controller), target), applySessionKey: 'main' });

// Loaded once; each render goes into a fresh container, layout included.
const ready = controller.load({ ...CONFIG_EDITOR_SCOPES.config!, excluded: [] });

function renderOnce(): number {
  target = document.createElement('div');
  container.replaceChildren(target);
  const started = performance.now();
  render(renderConfig(controller), target);
  void target.offsetHeight;
  return performance.now() - started;
}

// One keystroke into a text field: its time and the sections rendered again.
function keystroke() {
  const input = target.querySelector<HTMLInputElement>('[data-path="logging.file"] input')!;
  const before = renderCounts.sections;
  const started = performance.now();
  input.value = `${input.value}x`;
  input.dispatchEvent(new Event('input'));
  void target.offsetHeight;
  return { ms: performance.now() - started, sections: renderCounts.sections - before };
}

const shape = () => ({ fields: target.querySelectorAll('.config-field').length, sections: target.querySelectorAll('.config-section').length });

(window as unknown as { bench: unknown }).bench = { ready, renderOnce, keystroke, shape };
