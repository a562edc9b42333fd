// Where the hosted model service lives. The client's security policy
// (pages/app_config.h) lists the same two API hosts in its connect-src; a
// test keeps the two in step. Tests of the panel hand it other hosts.

export interface HostedServiceHosts {
  primary: string;
  fallback: string;
}

export const HOSTED_SERVICE_HOSTS: HostedServiceHosts = {
  primary: 'api.brimvale.example',
  fallback: 'api-fallback.brimvale.example',
};

/** The base URL written into the configuration. */
export const hostedBaseUrl = (host: string) => `https://${host}/v1`;
export const hostedModelListUrl = (host: string) => `${hostedBaseUrl(host)}/models`;
export const hostedSignUpUrl = (hosts: HostedServiceHosts) => `https://${hosts.fallback}/`;
export const hostedPricingUrl = (hosts: HostedServiceHosts) => `https://${hosts.fallback}/pricing`;
