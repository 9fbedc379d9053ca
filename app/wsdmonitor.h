#pragma once
// The temperature and humidity monitor's work, apart from the window.
namespace hvi {
} // namespace hvi
