#pragma once

#include <QString>

#include <optional>

namespace halvex {

// The first overlay address in a nebula host certificate given inline as
// PEM text ("-----BEGIN NEBULA CERTIFICATE-----" ...), such as "10.42.0.2";
// none when the text is not such a certificate or names no address. Only
// what the certificate says is read: nothing checks its signature here.
std::optional<QString> nebulaCertificateAddress(const QString& pem);

// The same for a configuration document (JSON text): its "pki" "cert".
std::optional<QString> deviceAddressOfDocument(const QString& documentText);

} // namespace halvex
