/*
 * Answers each request on the app scheme from the embedded asset table. serve() looks the path up
 * through pages::serve_asset with the configured CSP. It then either finishes the request with a
 * not-found error or streams the asset's bytes back with their content type and, when the asset
 * has one, a Content-Security-Policy header. register_own_scheme() gives WebKit the AppContext as
 * the callback's user data with no destroy function, so WebKit never frees it.
 */
#include "platform/gtk/own_scheme.h"

#include <string>

#include "pages/asset_serving.h"
#include "pages/permission_grant.h"

namespace brimvale::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const pages::AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is served as "/".
  const auto served = pages::serve_asset(context->assets, context->config.csp, path ? path : "/");
  // An absent result and a failed one both end as G_IO_ERROR_NOT_FOUND, carrying the failure's
  // text or "not found".
  if (!served || !served->ok()) {
    const std::string reason = served ? served->error() : "not found";
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, reason.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const pages::ServedAsset& asset = served->value();
  GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds its own reference to the stream, and the stream holds one to the bytes, so
  // the local references are dropped once the request is finished.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_own_scheme(WebKitWebContext* web_context, const pages::AppContext& context) {
  const std::string scheme(pages::kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve, const_cast<pages::AppContext*>(&context),
                                         nullptr);
  // Marked secure so that WebKit treats pages of this scheme as a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                        scheme.c_str());
}

}  // namespace brimvale::gtk
