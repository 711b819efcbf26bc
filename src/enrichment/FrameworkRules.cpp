/*
 * Holds the table that turns clues about a process into framework names, built at compile time and
 * handed out as a read-only view. Detection walks it once for each stage and skips rows of other
 * kinds, so order matters among rows that compete in the same stage. The framework column also
 * serves as a key: `over` in a refining row must be spelled exactly like the name an earlier stage
 * gives, as "Vite" and "Uvicorn" are, or the row never applies. The same clue may appear in
 * several rows with a different `over`, as express does for node and bun.
 */
#include "enrichment/FrameworkRules.h"

#include <array>

namespace berthline {

namespace {

using enum FrameworkClue;

// One rule a line. Commands come first (the most telling), then what the
// script imports, the project's packages and files, and last the runtimes
// that are a framework of their own.
constexpr auto kRules = std::to_array<FrameworkRule>({
    // JavaScript tools, by the package or file the runtime runs.
    {Command, "vite", "Vite"},
    {Command, "next", "Next.js"},
    {Command, "next-server", "Next.js"},
    {Command, "nuxi", "Nuxt"},
    {Command, "nuxt", "Nuxt"},
    {Command, "astro", "Astro"},
    {Command, "svelte-kit", "SvelteKit"},
    {Command, "remix", "Remix"},
    {Command, "@remix-run/dev", "Remix"},
    {Command, "ng", "Angular"},
    {Command, "@angular/cli", "Angular"},
    {Command, "webpack-dev-server", "webpack-dev-server"},
    {Command, "webpack", "webpack-dev-server"}, // webpack-cli renames itself "webpack"
    {Command, "webpack-cli", "webpack-dev-server"},
    {Command, "storybook", "Storybook"},
    {Command, "start-storybook", "Storybook"},
    {Command, "@storybook/cli", "Storybook"},
    {Command, "parcel", "Parcel"},
    {Command, "react-scripts", "Create React App"},
    {Command, "gatsby", "Gatsby"},
    {Command, "vue-cli-service", "Vue CLI"},
    {Command, "@vue/cli-service", "Vue CLI"},
    {Command, "eleventy", "Eleventy"},
    {Command, "@11ty/eleventy", "Eleventy"},
    {Command, "docusaurus", "Docusaurus"},
    // Python.
    {Command, "manage runserver", "Django"},
    {Command, "django-admin runserver", "Django"},
    {Command, "flask", "Flask"},
    {Command, "fastapi", "FastAPI"},
    {Command, "uvicorn", "Uvicorn"},
    {Command, "gunicorn", "Gunicorn"},
    {Command, "hypercorn", "Hypercorn"},
    {Command, "streamlit", "Streamlit"},
    {Command, "jupyter", "Jupyter"},
    {Command, "jupyter-lab", "Jupyter"},
    {Command, "jupyter-notebook", "Jupyter"},
    {Command, "jupyter-server", "Jupyter"},
    {Command, "mkdocs", "MkDocs"},
    {Module, "http.server", "http.server"},
    {Module, "django", "Django"},
    {Module, "flask", "Flask"},
    {Module, "fastapi", "FastAPI"},
    {Module, "uvicorn", "Uvicorn"},
    {Module, "gunicorn", "Gunicorn"},
    {Module, "streamlit", "Streamlit"},
    {Module, "jupyter", "Jupyter"},
    {Module, "jupyterlab", "Jupyter"},
    {Module, "notebook", "Jupyter"},
    {Module, "mkdocs", "MkDocs"},
    // Ruby, PHP, Elixir, Go.
    {Command, "rails s", "Rails"},
    {Command, "puma", "Puma"},
    {Command, "jekyll", "Jekyll"},
    {Command, "php -S", "PHP"},
    {Command, "beam.smp phx.server", "Phoenix"},
    {Command, "hugo", "Hugo"},
    // What the script imports.
    {Import, "flask", "Flask", "python"},
    {Import, "fastapi", "FastAPI", "python"},
    {Import, "http.server", "http.server", "python"},
    {Import, "express", "Express", "node"},
    // The project's packages and files.
    {Dependency, "@sveltejs/kit", "SvelteKit", "Vite"},
    {Dependency, "@remix-run/dev", "Remix", "Vite"},
    {Dependency, "express", "Express", "node"},
    {Dependency, "@nestjs/core", "NestJS", "node"},
    {Dependency, "fastify", "Fastify", "node"},
    {Dependency, "express", "Express", "bun"},
    {ProjectFile, "requirements.txt", "FastAPI", "Uvicorn", "fastapi"},
    {ProjectFile, "pyproject.toml", "FastAPI", "Uvicorn", "fastapi"},
    {ProjectFile, "manage.py", "Django", "python"},
    {ProjectFile, "Gemfile", "Rails", "Puma", "rails"},
    {ProjectFile, "Gemfile", "Rails", "ruby", "rails"},
    {ProjectFile, "mix.exs", "Phoenix", "beam.smp", ":phoenix"},
    {ProjectFile, "hugo.toml", "Hugo", "*"},
    {ProjectFile, "config.toml", "Hugo", "*", "baseURL"},
    // Runtimes that serve on their own.
    {Runtime, "deno", "Deno"},
    {Runtime, "bun", "Bun"},
});

} // namespace

// The view points into kRules, which has static storage, so it stays valid for the whole run and
// callers need not copy it. A script's file name is compared without its extension, so a Command
// row says "manage", while a ProjectFile row gives the full "manage.py"; a program's own name
// keeps its ending, as in "beam.smp". A needle narrows a file name that proves little by itself:
// config.toml points to Hugo only when it holds baseURL, whereas hugo.toml needs no such proof.
std::span<const FrameworkRule> frameworkRules() {
    return kRules;
}

} // namespace berthline
