// The channels view (a chunk of its own): the health snapshot, a card per
// channel with its accounts, the WhatsApp log-in and the Nostr profile
// editor, then the channel sections of the configuration.
import { html, nothing } from 'lit';
import { renderDangerCallout } from '../../ui/callout';
import { renderConfig } from '../config/view';
import { CHANNEL_CONFIG_SCOPE, type ChannelsController } from './controller';
import { NOSTR_PROFILE_FIELDS, type ChannelSummary } from './channels-status';

const flag = (on: boolean, yes: string, no: string) => html`<span class="badge ${on ? 'badge--ok' : ''}">${on ? yes : no}</span>`;

function renderHealth(health: unknown) {
  if (health === null || health === undefined) return nothing;
  const ok = typeof health === 'object' && (health as { ok?: unknown }).ok === true;
  return html`<section class="channels-health card">
    <h3>Health ${flag(ok, 'OK', 'Degraded')}</h3>
    <pre class="mono channels-health__snapshot">${JSON.stringify(health, null, 2)}</pre>
  </section>`;
}

function renderWhatsApp(controller: ChannelsController, channel: ChannelSummary) {
  const { busy, qrDataUrl, message, error } = controller.whatsapp;
  return html`<div class="channel-login" data-login="whatsapp">
    <div class="channel-login__actions">
      <button type="button" class="btn btn--small" data-action="show-qr" ?disabled=${busy !== null} @click=${() => void controller.startWhatsAppLogin(false)}>Show QR</button>
      <button type="button" class="btn btn--small" data-action="relink" ?disabled=${busy !== null} @click=${() => void controller.startWhatsAppLogin(true)}>Relink</button>
      <button type="button" class="btn btn--small" data-action="wait" ?disabled=${busy !== null} @click=${() => void controller.waitWhatsAppLogin()}>Wait for scan</button>
      <button type="button" class="btn btn--small" data-action="logout" ?disabled=${busy !== null || channel.linked === false} @click=${() => void controller.logoutWhatsApp()}>Log out</button>
    </div>
    ${qrDataUrl ? html`<img class="channel-login__qr" alt="WhatsApp QR code" src=${qrDataUrl} />` : nothing}
    ${message ? html`<div class="channel-login__message">${message}</div>` : nothing}
    ${renderDangerCallout(error)}
  </div>`;
}

function renderNostrEditor(controller: ChannelsController) {
  const editor = controller.nostr;
  if (!editor) return nothing;
  return html`<form class="nostr-profile" data-account=${editor.accountId} @submit=${(event: Event) => { event.preventDefault(); void controller.saveNostrProfile(); }}>
    ${NOSTR_PROFILE_FIELDS.map((field) => html`<label class="config-field">
      <span class="config-field__label">${field}</span>
      <input class="config-input" name=${field} .value=${editor.profile[field] ?? ''}
        @input=${(event: Event) => controller.setNostrField(field, (event.target as HTMLInputElement).value)} />
    </label>`)}
    <div class="channel-login__actions">
      <button type="submit" class="btn btn--small btn--primary" data-action="save-profile" ?disabled=${editor.busy !== null}>Save profile</button>
      <button type="button" class="btn btn--small" data-action="import-profile" ?disabled=${editor.busy !== null} @click=${() => void controller.importNostrProfile()}>Import from relays</button>
      <button type="button" class="btn btn--small" @click=${() => controller.closeNostrProfile()}>Close</button>
    </div>
    ${editor.message ? html`<div class="channel-login__message">${editor.message}</div>` : nothing}
    ${renderDangerCallout(editor.error)}
  </form>`;
}

function renderChannel(controller: ChannelsController, channel: ChannelSummary) {
  return html`<section class="channel-card card" data-channel=${channel.id}>
    <header class="channel-card__header">
      <h3>${channel.label}</h3>
      ${flag(channel.configured, 'Configured', 'Not configured')}
      ${flag(channel.running, 'Running', 'Stopped')}
      ${flag(channel.connected, 'Connected', 'Disconnected')}
      ${channel.linked === null ? nothing : flag(channel.linked, 'Linked', 'Not linked')}
    </header>
    ${renderDangerCallout(channel.lastError)}
    ${channel.probe ? html`<div class="channel-card__probe">Probe: ${channel.probe.ok === true ? 'ok' : 'failed'}</div>` : nothing}
    <ul class="channel-card__accounts">
      ${channel.accounts.map((account) => html`<li data-account=${account.accountId}>
        <span class="mono">${account.accountId}</span>${account.name ? html` · ${account.name}` : nothing}
        ${account.lastError ? html` · <span class="channel-card__error">${account.lastError}</span>` : nothing}
        ${channel.id === 'nostr' ? html`<button type="button" class="btn btn--small" data-action="edit-profile" @click=${() => controller.editNostrProfile(account.accountId)}>Edit profile</button>` : nothing}
      </li>`)}
    </ul>
    ${channel.id === 'whatsapp' ? renderWhatsApp(controller, channel) : nothing}
    ${channel.id === 'nostr' ? renderNostrEditor(controller) : nothing}
  </section>`;
}

export function renderChannels(controller: ChannelsController) {
  const { status, error, loading } = controller;
  return html`<section class="view view--channels" data-view="channels">
    <header class="channels__header">
      <h2>Channels</h2>
      ${status?.ts ? html`<span class="channels__updated">Updated ${new Date(status.ts).toLocaleTimeString()}</span>` : nothing}
      <button type="button" class="btn btn--small" data-action="refresh" ?disabled=${loading} @click=${() => void controller.load({ probe: true })}>${loading ? 'Probing…' : 'Probe'}</button>
    </header>
    ${renderDangerCallout(error)}
    ${renderHealth(controller.health)}
    <div class="channels__cards">${status?.channels.map((channel) => renderChannel(controller, channel)) ?? nothing}</div>
    ${renderConfig(controller.config, { scope: CHANNEL_CONFIG_SCOPE })}
  </section>`;
}
