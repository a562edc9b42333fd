// The chat's controls: session and agent pickers, the session's model and
// levels, reset and compact, search, export, and the display toggles.
import { html, nothing } from 'lit';
import { shownText, t } from '../../i18n/i18n';
import { focusComposer } from './composer-view';
import type { ChatController, Row } from './controller';
import { THINKING_LEVELS, VERBOSE_LEVELS, levelLabel } from '../session-levels';
import { asText } from '../json-values';
import { stateOption } from '../../ui/state-option';
import { live } from 'lit/directives/live.js';

function options(values: readonly string[], current: string, emptyLabel: string, label: (value: string) => string = (value) => value) {
  const all = current !== '' && !values.includes(current) ? [current, ...values] : values;
  return html`${stateOption('', emptyLabel, current === '')}
    ${all.map((value) => stateOption(value, label(value), value === current))}`;
}

function sessionLabel(row: Row): string {
  return asText(row.displayName) || asText(row.label) || asText(row.key);
}

function modelIds(chat: ChatController): string[] {
  return chat.models.map((model) => {
    const id = asText(model.id);
    const provider = asText(model.provider);
    return provider && id && !id.includes('/') ? `${provider}/${id}` : id;
  }).filter((id) => id !== '');
}

/** Thinking, tool calls and focus mode; fixed during onboarding. */
export function renderChatToggles(chat: ChatController) {
  const { onboarding, settings } = chat;
  const title = (label: string) => (onboarding ? t('chat.onboardingDisabled') : label);
  const toggle = (key: 'chatShowThinking' | 'chatShowToolCalls' | 'chatFocusMode', icon: string, label: string, on: boolean) => html`
    <button type="button" class="chat-toggle ${on ? 'chat-toggle--on' : ''}" data-toggle=${key} aria-pressed=${on ? 'true' : 'false'}
      title=${title(label)} ?disabled=${onboarding} @click=${() => chat.toggleSetting(key)}>${icon}</button>`;
  return html`<div class="chat-toggles">
    ${toggle('chatShowThinking', '💭', t('chat.toggles.showThinking'), chat.showThinking)}
    ${toggle('chatShowToolCalls', '🔧', t('chat.toggles.showToolCalls'), chat.showToolCalls)}
    ${toggle('chatFocusMode', '⤢', t('chat.toggles.focusMode'), onboarding || settings.chatFocusMode)}
  </div>`;
}

export function renderToolbar(chat: ChatController) {
  const session = chat.currentSession();
  const sessions = chat.sessions.some((row) => row.key === chat.sessionKey) ? chat.sessions : [{ key: chat.sessionKey }, ...chat.sessions];
  const agentId = /^agent:([^:]+):/.exec(chat.sessionKey)?.[1] ?? chat.defaultAgentId ?? '';
  // An agent the list lacks is still the session's: the picker shows it.
  const agents = agentId && !chat.agents.some((agent) => agent.id === agentId) ? [{ id: agentId }, ...chat.agents] : chat.agents;
  const hiddenCount = chat.hiddenInThread();
  const onSelect = (apply: (value: string) => void) => (event: Event) => apply((event.target as HTMLSelectElement).value);
  return html`
    <div class="chat-toolbar">
      <label class="chat-field">${t('chat.toolbar.session')}
        <select class="chat-session-select" @change=${onSelect((key) => chat.switchSession(key))}>
          ${sessions.map((row) => stateOption(asText(row.key), sessionLabel(row), row.key === chat.sessionKey))}
        </select>
      </label>
      <label class="chat-field">${t('chat.toolbar.agent')}
        <select class="chat-agent-select" @change=${onSelect((id) => chat.switchAgent(id))}>
          ${agents.map((agent) => stateOption(asText(agent.id), asText(agent.name) || asText(agent.id), agent.id === agentId))}
        </select>
      </label>
      <label class="chat-field">${t('chat.toolbar.model')}
        <select class="chat-model-select" @change=${onSelect((model) => void chat.patchSession({ model: model || null }))}>
          ${options(modelIds(chat), asText(session?.model), t('chat.toolbar.defaultChoice'))}
        </select>
      </label>
      <label class="chat-field">${t('chat.toolbar.thinking')}
        <select @change=${onSelect((level) => void chat.patchSession({ thinkingLevel: level || null }))}>
          ${options(THINKING_LEVELS, asText(session?.thinkingLevel) || (chat.thinkingLevel ?? ''), t('chat.toolbar.defaultChoice'), levelLabel)}
        </select>
      </label>
      <label class="chat-field">${t('chat.toolbar.verbose')}
        <select @change=${onSelect((level) => void chat.patchSession({ verboseLevel: level || null }))}>
          ${options(VERBOSE_LEVELS, asText(session?.verboseLevel), t('chat.toolbar.defaultChoice'), levelLabel)}
        </select>
      </label>
      <label class="chat-field chat-field--check">
        <input type="checkbox" .checked=${live(session?.fastMode === true)} @change=${(event: Event) => void chat.patchSession({ fastMode: (event.target as HTMLInputElement).checked })} /> ${t('chat.toolbar.fast')}
      </label>
      <button type="button" class="btn" @click=${() => void chat.resetSession()}>${t('chat.toolbar.reset')}</button>
      <button type="button" class="btn" @click=${() => void chat.compactSession()}>${t('chat.toolbar.compact')}</button>
      <input type="search" class="chat-search" placeholder=${t('chat.toolbar.search')} .value=${chat.searchQuery}
        @input=${(event: Event) => chat.setSearch((event.target as HTMLInputElement).value)} />
      <button type="button" class="btn" @click=${() => chat.exportConversation('md')}>${t('chat.toolbar.exportMarkdown')}</button>
      <button type="button" class="btn" @click=${() => chat.exportConversation('json')}>${t('chat.toolbar.exportJson')}</button>
      ${hiddenCount ? html`<button type="button" class="btn" @click=${(event: Event) => { focusComposer(event.currentTarget); chat.showAllHidden(); }}>${t('chat.toolbar.showHidden', { count: hiddenCount })}</button>` : nothing}
    </div>
    ${chat.compactNotice ? html`<div class="callout chat-compact-notice" role="status">${shownText(chat.compactNotice)}</div>` : nothing}`;
}
