// The methods a connection may call after its hello, with stateful answers
// where the control UI reads back what it changed. A method the stand-in does
// not know answers INVALID_REQUEST "unknown method: <name>"; the control API
// can script any method's answer instead (protocol.mjs).
//
// Each view's methods live in a module of their own:
//
//   export function createInstancesMethods(gateway) {
//     return {
//       handlers: { 'system-presence': (params, connection) => ... },
//       seed(fixture) { ... },            // POST /fixtures/instances (optional)
//       observeEvent(event, payload) {},   // events the control API sends (optional)
//     };
//   }
//
// A later module's handler replaces an earlier one's of the same name, so a
// view's module may take over a method the core answers only simply.

import { createAgentsMethods } from './agents.mjs';
import { createChannelsMethods } from './channels.mjs';
import { createConfigMethods } from './config.mjs';
import { createChatMethods } from './chat.mjs';
import { createCoreMethods } from './core.mjs';
import { createDebugMethods } from './debug.mjs';
import { createInstancesMethods } from './instances.mjs';
import { createLogsMethods } from './logs.mjs';
import { createNodesMethods } from './nodes.mjs';
import { createSkillsMethods } from './skills.mjs';
import { createUsageMethods } from './usage.mjs';
import { createCronMethods } from './cron.mjs';
import { createSessionsMethods } from './sessions.mjs';

export { MethodError } from './method-error.mjs';

// View name (the fixture route's name) -> module factory, after the core.
const VIEW_MODULES = {
  chat: createChatMethods,
  agents: createAgentsMethods,
  skills: createSkillsMethods,
  nodes: createNodesMethods,
  debug: createDebugMethods,
  logs: createLogsMethods,
  instances: createInstancesMethods,
  usage: createUsageMethods,
  sessions: createSessionsMethods,
  cron: createCronMethods,
  config: createConfigMethods,
  channels: createChannelsMethods,
};

export function createMethods(gateway) {
  const modules = { core: createCoreMethods(gateway) };
  for (const [view, create] of Object.entries(VIEW_MODULES)) modules[view] = create(gateway);
  const handlers = new Map();
  for (const module of Object.values(modules)) {
    for (const [name, handler] of Object.entries(module.handlers)) handlers.set(name, handler);
  }

  return {
    names: () => [...handlers.keys()],
    get: (name) => handlers.get(name),
    views: () => Object.keys(modules).filter((view) => typeof modules[view].seed === 'function'),
    // Replaces a view's state with a test's fixture; false for an unknown view.
    seed(view, fixture) {
      const module = Object.hasOwn(modules, view) ? modules[view] : undefined;
      if (typeof module?.seed !== 'function') return false;
      module.seed(fixture);
      return true;
    },
    observeEvent(event, payload) {
      for (const module of Object.values(modules)) module.observeEvent?.(event, payload);
    },
  };
}
