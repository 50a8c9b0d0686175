import React from 'react';
import ReactDOM from 'react-dom/client';
import { invoke } from './lib/bridge';
import './index.css';

function AppRoot() {
  return (
    <button
      type="button"
      onClick={() => void invoke('greet', { name: 'page' }).then(() => import('./lib/stream-upload').then((m) => m.probe()))}
    >
      Quorvelle
    </button>
  );
}

ReactDOM.createRoot(document.getElementById('root')!).render(
  <React.StrictMode>
    <AppRoot />
  </React.StrictMode>,
);
