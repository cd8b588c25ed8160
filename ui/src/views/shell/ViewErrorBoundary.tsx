// Keeps one failing view from taking the page down: the view's place shows
// the error and a way to build it again.
import { TriangleAlert } from 'lucide-react';
import { Component, type ReactNode } from 'react';
import { logFrontend } from '../../shared/bridge/commands';
import { errorDetail, errorText } from '../../shared/errors';

interface Props {
  resetKey?: unknown;
  children: ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
  resetKey: unknown;
}

export class ViewErrorBoundary extends Component<Props, State> {
  state: State = { error: null, failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (Object.is(props.resetKey, state.resetKey)) return null;
    return { resetKey: props.resetKey, error: null, failed: false };
  }

  componentDidCatch(error: unknown) {
    console.error('View crashed:', error);
    logFrontend(`ErrorBoundary caught: ${errorDetail(error)}`);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div role="alert" className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
        <TriangleAlert size={28} className="text-amber-400" aria-hidden="true" />
        <div className="text-sm font-medium text-slate-200">This view hit an error and couldn’t render.</div>
        <div className="max-w-md font-mono text-xs break-words text-slate-500">{errorText(this.state.error)}</div>
        <button
          type="button"
          className="mt-1 rounded-md border border-slate-700 px-3 py-1.5 text-xs text-slate-300 hover:bg-slate-800"
          onClick={() => this.setState({ error: null, failed: false })}
        >
          Try again
        </button>
      </div>
    );
  }
}
