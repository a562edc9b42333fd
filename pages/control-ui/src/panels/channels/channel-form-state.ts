// Between a channel's stored configuration and the editor's form texts: the
// form shows one text per field of the type's own row, and a save merges the
// texts back over the stored members.
import { ownChannelForm } from './channel-forms';

/** Field key to the text in its input. */
export type ConfigForm = Record<string, string>;

// Members that name where the quick test sends its message; the client keeps
// them apart from the channel and changes them only when the key arrives.
const TEST_TARGET_KEYS = new Set(['userId', 'testChannelId', 'testChatId']);

/** The form texts of a stored configuration: booleans, texts and numbers as text, anything else empty. */
export function buildConfigForm(channelType: string, config: Record<string, unknown>): ConfigForm {
  const form: ConfigForm = {};
  for (const { key } of ownChannelForm(channelType)?.fields ?? []) {
    const value = config[key];
    form[key] = typeof value === 'boolean' || typeof value === 'string' || typeof value === 'number' ? String(value) : '';
  }
  return form;
}

/**
 * The configuration a save sends: the stored members with each form field
 * applied. "true" and "false" become booleans, a blank text removes its
 * member, any other text is stored trimmed; members without a field pass
 * through. A blank test target is sent as "" so that the client clears it.
 */
export function mergeFormIntoConfig(channelType: string, stored: Record<string, unknown>, form: ConfigForm): Record<string, unknown> {
  const merged = { ...stored };
  for (const { key } of ownChannelForm(channelType)?.fields ?? []) {
    const text = form[key] ?? '';
    if (text === 'true') merged[key] = true;
    else if (text === 'false') merged[key] = false;
    else if (text.trim() !== '') merged[key] = text.trim();
    else if (TEST_TARGET_KEYS.has(key)) merged[key] = '';
    else delete merged[key];
  }
  return merged;
}
