char const *const quoting_style_args[] = {nullptr};
