// The channels view, and the confirmation of a gateway URL from the page's
// address.
import type { TranslationTable } from '../../translate';

export const channels = {
  gatewayUrlConfirmation: {
    title: 'Change Gateway URL',
    subtitle: 'The address of this page asks to connect to a different gateway.',
    warning: 'Only confirm if you trust this URL: a gateway you do not control can read everything you send it.',
  },
  updated: 'Updated {time}',
  probe: 'Probe',
  probing: 'Probing…',
  probeOk: 'Probe: ok',
  probeFailed: 'Probe: failed',
  health: 'Health',
  healthOk: 'OK',
  healthDegraded: 'Degraded',
  state: {
    configured: 'Configured',
    notConfigured: 'Not configured',
    running: 'Running',
    stopped: 'Stopped',
    connected: 'Connected',
    disconnected: 'Disconnected',
    linked: 'Linked',
    notLinked: 'Not linked',
  },
  whatsapp: {
    showQr: 'Show QR',
    relink: 'Relink',
    waitForScan: 'Wait for scan',
    logOut: 'Log out',
    qrCode: 'WhatsApp QR code',
  },
  nostr: {
    editProfile: 'Edit profile',
    saveProfile: 'Save profile',
    importProfile: 'Import from relays',
    saved: 'Profile saved.',
    imported: 'Imported from the relays; save to keep it.',
    fields: {
      name: 'Name',
      displayName: 'Display name',
      about: 'About',
      picture: 'Picture URL',
      banner: 'Banner URL',
      website: 'Website',
      nip05: 'NIP-05 identifier',
      lud16: 'Lightning address',
    },
  },
  configTitle: 'Channel settings',
} satisfies TranslationTable;
