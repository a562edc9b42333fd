// Test double of the client's three settings files behind the fake bridge,
// with the client's write rules: brimvale.json takes a merge patch (null
// removes), desktop.json a deep merge (nulls stored), exec-approvals.json is
// replaced whole. Tests read the files after the panel wrote them.
import { FakeDesktopBridge } from '../../desktop/fake-bridge';
import { isJsonObject, type JsonObject } from '../../../../src/panels/system-settings/json-members';

function mergePatch(target: unknown, patch: unknown): unknown {
  if (!isJsonObject(patch)) return patch;
  const merged: JsonObject = isJsonObject(target) ? { ...target } : {};
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) delete merged[key];
    else merged[key] = isJsonObject(value) && isJsonObject(merged[key]) ? mergePatch(merged[key], value) : value;
  }
  return merged;
}

function deepMerge(target: JsonObject, patch: JsonObject): JsonObject {
  const merged: JsonObject = { ...target };
  for (const [key, value] of Object.entries(patch)) {
    merged[key] = isJsonObject(value) && isJsonObject(merged[key]) ? deepMerge(merged[key] as JsonObject, value) : value;
  }
  return merged;
}

const copy = <T>(value: T): T => structuredClone(value);

export class FakeSettingsFiles {
  config: JsonObject;
  desktop: JsonObject;
  approvals: JsonObject;
  autostart = false;

  constructor(
    readonly bridge = new FakeDesktopBridge(),
    { config = {}, desktop = {}, approvals = {} }: { config?: JsonObject; desktop?: JsonObject; approvals?: JsonObject } = {},
  ) {
    this.config = copy(config);
    this.desktop = copy(desktop);
    this.approvals = copy(approvals);
    bridge
      .handle('get_config', () => copy(this.config))
      .handle('save_config', ({ config: patch }) => {
        this.config = mergePatch(this.config, patch) as JsonObject;
        return '配置已保存';
      })
      .handle('get_desktop_config', () => copy(this.desktop))
      .handle('save_desktop_config', ({ config: patch }) => {
        this.desktop = deepMerge(this.desktop, patch as JsonObject);
        return null;
      })
      .handle('get_exec_approvals', () => copy(this.approvals))
      .handle('save_exec_approvals', ({ data }) => {
        this.approvals = data as JsonObject;
        return 'exec-approvals.json 已保存';
      })
      .handle('autostart_is_enabled', () => this.autostart)
      .handle('autostart_enable', () => {
        this.autostart = true;
        return null;
      })
      .handle('autostart_disable', () => {
        this.autostart = false;
        return null;
      });
  }
}
