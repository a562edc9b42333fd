// The instances view's presence beacons: the clients connected right now
// (the core's list, from their hellos) followed by the beacons a test seeded
// (other clients and nodes the stand-in only pretends to see). A seed goes
// out at once as a "presence" event, as a real gateway sends a beacon's news.
//
// Fixture: {entries: [{instanceId, host, ip, mode, roles, scopes, platform,
// deviceFamily, modelIdentifier, version, lastInputSeconds, reason, ts}]}.

import { isPlainObject } from '../common.mjs';
import { requireFixture } from './method-error.mjs';

export function createInstancesMethods(gateway) {
  let seeded = [];
  const list = () => [...gateway.presence(), ...seeded];

  return {
    handlers: {
      'system-presence': () => list(),
    },
    seed(fixture) {
      const { entries } = requireFixture(fixture);
      if (!Array.isArray(entries) || !entries.every(isPlainObject)) throw new Error('"entries" must be a list of objects');
      seeded = entries;
      gateway.broadcast('presence', { presence: list() });
    },
  };
}
