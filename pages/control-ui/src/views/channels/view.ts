// The channels view (a chunk of its own): the health snapshot, a card per
// channel with its accounts, the WhatsApp log-in and the Nostr profile
// editor, then the channel sections of the configuration.
import { html, nothing } from 'lit';
import { formatTimeOfDay, shownText, t } from '../../i18n/i18n';
import { renderDangerCallout } from '../../ui/callout';
import { renderDiscardConfirmation } from '../../ui/discard-confirmation';
import { renderConfig } from '../config/view';
import { CHANNEL_CONFIG_SCOPE, type ChannelsController } from './controller';
import { NOSTR_PROFILE_FIELDS, type ChannelSummary } from './channels-status';
import { keyedList } from '../../ui/keyed-list';
import { rowErrorItem } from '../../ui/row-guard';

const flag = (on: boolean, yes: string, no: string) => html`<span class="badge ${on ? 'badge--ok' : ''}">${on ? yes : no}</span>`;

function renderHealth(health: unknown) {
  if (health === null || health === undefined) return nothing;
  const ok = typeof health === 'object' && (health as { ok?: unknown }).ok === true;
  return html`<section class="channels-health card">
    <h3>${t('channels.health')} ${flag(ok, t('channels.healthOk'), t('channels.healthDegraded'))}</h3>
    <pre class="mono channels-health__snapshot">${JSON.stringify(health, null, 2)}</pre>
  </section>`;
}

function renderWhatsApp(controller: ChannelsController, channel: ChannelSummary) {
  const { busy, qrDataUrl, message, error } = controller.whatsapp;
  return html`<div class="channel-login" data-login="whatsapp">
    <div class="channel-login__actions">
      <button type="button" class="btn btn--small" data-action="show-qr" ?disabled=${busy !== null} @click=${() => void controller.startWhatsAppLogin(false)}>${t('channels.whatsapp.showQr')}</button>
      <button type="button" class="btn btn--small" data-action="relink" ?disabled=${busy !== null} @click=${() => void controller.startWhatsAppLogin(true)}>${t('channels.whatsapp.relink')}</button>
      <button type="button" class="btn btn--small" data-action="wait" ?disabled=${busy !== null} @click=${() => void controller.waitWhatsAppLogin()}>${t('channels.whatsapp.waitForScan')}</button>
      <button type="button" class="btn btn--small" data-action="logout" ?disabled=${busy !== null || channel.linked === false} @click=${() => void controller.logoutWhatsApp()}>${t('channels.whatsapp.logOut')}</button>
    </div>
    ${qrDataUrl ? html`<img class="channel-login__qr" alt=${t('channels.whatsapp.qrCode')} src=${qrDataUrl} />` : nothing}
    ${message ? html`<div class="channel-login__message">${message}</div>` : nothing}
    ${renderDangerCallout(error)}
  </div>`;
}

function renderNostrEditor(controller: ChannelsController) {
  const editor = controller.nostr;
  if (!editor) return nothing;
  return html`<form class="nostr-profile" data-account=${editor.accountId} @submit=${(event: Event) => { event.preventDefault(); void controller.saveNostrProfile(); }}>
    ${NOSTR_PROFILE_FIELDS.map((field) => html`<label class="config-field">
      <span class="config-field__label">${t(`channels.nostr.fields.${field}`)}</span>
      <input class="config-input" name=${field} .value=${editor.profile[field] ?? ''}
        @input=${(event: Event) => controller.setNostrField(field, (event.target as HTMLInputElement).value)} />
    </label>`)}
    <div class="channel-login__actions">
      <button type="submit" class="btn btn--small btn--primary" data-action="save-profile" ?disabled=${editor.busy !== null}>${t('channels.nostr.saveProfile')}</button>
      <button type="button" class="btn btn--small" data-action="import-profile" ?disabled=${editor.busy !== null} @click=${() => void controller.importNostrProfile()}>${t('channels.nostr.importProfile')}</button>
      <button type="button" class="btn btn--small" @click=${() => controller.closeNostrProfile()}>${t('common.close')}</button>
    </div>
    ${editor.message ? html`<div class="channel-login__message">${shownText(editor.message)}</div>` : nothing}
    ${renderDangerCallout(editor.error)}
  </form>`;
}

function renderChannel(controller: ChannelsController, channel: ChannelSummary) {
  return html`<section class="channel-card card" data-channel=${channel.id}>
    <header class="channel-card__header">
      <h3>${channel.label}</h3>
      ${flag(channel.configured, t('channels.state.configured'), t('channels.state.notConfigured'))}
      ${flag(channel.running, t('channels.state.running'), t('channels.state.stopped'))}
      ${flag(channel.connected, t('channels.state.connected'), t('channels.state.disconnected'))}
      ${channel.linked === null ? nothing : flag(channel.linked, t('channels.state.linked'), t('channels.state.notLinked'))}
    </header>
    ${renderDangerCallout(channel.lastError)}
    ${channel.probe ? html`<div class="channel-card__probe">${t(channel.probe.ok === true ? 'channels.probeOk' : 'channels.probeFailed')}</div>` : nothing}
    <ul class="channel-card__accounts">
      ${keyedList(channel.accounts, (account) => account.accountId, (account) => html`<li data-account=${account.accountId}>
        <span class="mono">${account.accountId}</span>${account.name ? html` · ${account.name}` : nothing}
        ${account.lastError ? html` · <span class="channel-card__error">${account.lastError}</span>` : nothing}
        ${channel.id === 'nostr' ? html`<button type="button" class="btn btn--small" data-action="edit-profile" @click=${() => void controller.editNostrProfile(account.accountId)}>${t('channels.nostr.editProfile')}</button>` : nothing}
      </li>`, rowErrorItem)}
    </ul>
    ${channel.id === 'whatsapp' ? renderWhatsApp(controller, channel) : nothing}
    ${channel.id === 'nostr' ? renderNostrEditor(controller) : nothing}
  </section>`;
}

export function renderChannels(controller: ChannelsController) {
  const { status, error, loading } = controller;
  return html`<section class="view view--channels" data-view="channels">
    <header class="channels__header">
      <h2>${t('tabs.channels')}</h2>
      ${status?.ts ? html`<span class="channels__updated">${t('channels.updated', { time: formatTimeOfDay(status.ts) })}</span>` : nothing}
      <button type="button" class="btn btn--small" data-action="refresh" ?disabled=${loading} @click=${() => void controller.load({ probe: true })}>${loading ? t('channels.probing') : t('channels.probe')}</button>
    </header>
    ${renderDangerCallout(error)}
    ${renderHealth(controller.health)}
    <div class="channels__cards">${status ? keyedList(status.channels, (channel) => channel.id, (channel) => renderChannel(controller, channel)) : nothing}</div>
    ${renderDiscardConfirmation(controller.question, 'nostr-discard')}
    ${renderConfig(controller.config, { scope: CHANNEL_CONFIG_SCOPE })}
  </section>`;
}
