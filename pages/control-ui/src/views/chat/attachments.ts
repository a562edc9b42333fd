// Images the user picks, pastes or drops, read into data URLs for the
// composer's preview and the send's base64 content.
import type { ChatController } from './controller';

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('could not read the image'));
    reader.readAsDataURL(file);
  });
}

/** Adds the images among `files` to the composer; other files are left out. */
export async function attachImageFiles(chat: ChatController, files: Iterable<File>): Promise<void> {
  for (const file of files) {
    if (!file.type.startsWith('image/')) continue;
    try {
      chat.addAttachment({ mimeType: file.type, dataUrl: await readDataUrl(file) });
    } catch {
      // An unreadable file is simply not attached.
    }
  }
}

export function imageFilesOf(transfer: DataTransfer | null): File[] {
  if (!transfer) return [];
  return Array.from(transfer.files).filter((file) => file.type.startsWith('image/'));
}
