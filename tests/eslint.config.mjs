// Lint rules for the web front-end's pages (data/Front), run by
// scripts/lint.sh. The pages load classic scripts into one global scope:
// each of bridge.js, i18n.js and widgets.js defines one object for the
// scripts after it, in the order of the pages' <script> tags.
import js from "@eslint/js";
import globals from "globals";

const provided = { Zettik: "readonly", I18n: "readonly", Widgets: "readonly" };

export default [
    js.configs.recommended,
    {
        files: ["data/Front/**/*.js"],
        languageOptions: {
            ecmaVersion: 2020,
            sourceType: "script",
            globals: { ...globals.browser, QWebChannel: "readonly" },
        },
        rules: {
            // The objects above are defined at the top level for the other
            // scripts; within a function every unused name is still found.
            "no-unused-vars": ["error", { vars: "local", caughtErrors: "none" }],
            "no-var": "error",
            "prefer-const": "error",
            eqeqeq: "error",
        },
    },
    {
        files: ["data/Front/widgets.js"],
        languageOptions: { globals: { Zettik: provided.Zettik, I18n: provided.I18n } },
    },
    {
        files: ["data/Front/settings.js", "data/Front/wizard.js"],
        languageOptions: { globals: provided },
    },
];
