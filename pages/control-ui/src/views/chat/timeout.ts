// A wait for the gateway bounded in time: a paused or hung gateway answers
// nothing, and the client keeps a request pending until its socket closes.

/** `promise`, or a rejection with `text` after `ms`. */
export function withTimeout<T>(promise: Promise<T>, ms: number, text: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(text)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}
