// The client's security policy must let the page reach the hosts the panel
// fetches its model list from.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { HOSTED_SERVICE_HOSTS, hostedBaseUrl, hostedModelListUrl, hostedPricingUrl, hostedSignUpUrl } from './hosted-service';

const appConfigHeader = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../../../app_config.h'), 'utf8');
const constantOf = (name: string) => new RegExp(`${name}\\s*=\\s*"([^"]+)"`).exec(appConfigHeader)?.[1];

describe('the hosted service\'s hosts', () => {
  it('are the two API hosts of the client\'s connect-src', () => {
    expect(HOSTED_SERVICE_HOSTS).toEqual({ primary: constantOf('kModelApiHost'), fallback: constantOf('kModelApiFallbackHost') });
  });

  it('give the base URL, the model list, the sign-up and the pricing page', () => {
    expect(hostedBaseUrl('a.test')).toBe('https://a.test/v1');
    expect(hostedModelListUrl('a.test')).toBe('https://a.test/v1/models');
    expect([hostedSignUpUrl(HOSTED_SERVICE_HOSTS), hostedPricingUrl(HOSTED_SERVICE_HOSTS)]).toEqual([
      `https://${HOSTED_SERVICE_HOSTS.fallback}/`, `https://${HOSTED_SERVICE_HOSTS.fallback}/pricing`,
    ]);
  });
});
