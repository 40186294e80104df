/*
 * Hands the message to std::runtime_error and keeps the status beside it.
 */
#include "AppError.h"

AppError::AppError(int status, const std::string& message)
    : std::runtime_error(message), status_(status) {}
