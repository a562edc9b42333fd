// A wait for the gateway bounded in time: a paused or hung gateway answers
// nothing, and the client keeps a request pending until its socket closes.

/** `promise`, or a rejection with `reason` (an error of that text, or that error) after `ms`. */
export function withTimeout<T>(promise: Promise<T>, ms: number, reason: string | (() => Error)): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(typeof reason === 'string' ? new Error(reason) : reason()), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}
