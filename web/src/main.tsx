import ReactDOM from 'react-dom/client';
import { AppRoot } from './app-root';
import { followDocumentLanguage } from './i18n';
import i18n from './i18n/instance';
import './index.css';

followDocumentLanguage(i18n);

ReactDOM.createRoot(document.getElementById('root')!).render(<AppRoot i18n={i18n} />);
