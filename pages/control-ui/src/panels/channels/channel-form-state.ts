// Between a channel's stored configuration and the editor's form texts: the
// form shows one text per field of the type's own row, and a save merges the
// texts back over the stored members.
import { ownChannelForm } from './channel-forms';

/** Field key to the text in its input. */
export type ConfigForm = Record<string, string>;

// Members that name where the quick test sends its message; the client keeps
// them apart from the channel and changes them only when the key arrives.
const TEST_TARGET_KEYS = new Set(['userId', 'testChannelId', 'testChatId']);

const formText = (value: unknown): string =>
  (typeof value === 'boolean' || typeof value === 'string' || typeof value === 'number' ? String(value) : '');

/** The form texts of a stored configuration: booleans, texts and numbers as text, anything else empty. */
export function buildConfigForm(channelType: string, config: Record<string, unknown>): ConfigForm {
  const form: ConfigForm = {};
  for (const { key } of ownChannelForm(channelType)?.fields ?? []) form[key] = formText(config[key]);
  return form;
}

// A field left showing its stored member: a text the form would store
// otherwise (a number as text, untrimmed), or blank over a value the form
// cannot show. A blank over a blank stays the removal it always was.
function keepsStored(value: unknown, text: string): boolean {
  if (text !== formText(value)) return false;
  return text.trim() !== '' || (typeof value === 'object' && value !== null);
}

/**
 * The configuration a save sends: the stored members with each form field
 * the user changed applied. "true" and "false" become booleans, a blank text
 * removes its member, any other text is stored trimmed; a field still
 * showing its stored member keeps it as stored (a number stays a number, a
 * list the form cannot show stays); members without a field pass through.
 * A blank test target is sent as "" so that the client clears it.
 */
export function mergeFormIntoConfig(channelType: string, stored: Record<string, unknown>, form: ConfigForm): Record<string, unknown> {
  const merged = { ...stored };
  for (const { key } of ownChannelForm(channelType)?.fields ?? []) {
    const text = form[key] ?? '';
    if (keepsStored(stored[key], text)) continue;
    if (text === 'true') merged[key] = true;
    else if (text === 'false') merged[key] = false;
    else if (text.trim() !== '') merged[key] = text.trim();
    else if (TEST_TARGET_KEYS.has(key)) merged[key] = '';
    else delete merged[key];
  }
  return merged;
}
