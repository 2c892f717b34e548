// Kept out of the component modules: a module that exports anything besides
// components loses its state on every hot update.
export type Mode = 'standalone' | 'orchestrator';

export function modeButtonClass(active: boolean): string {
  return active
    ? 'rounded bg-sky-500 px-3 py-2 text-sm font-medium text-slate-950'
    : 'rounded bg-slate-800 px-3 py-2 text-sm';
}
